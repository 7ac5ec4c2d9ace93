// Rays per second of the arc search and of bending on a 60 km chord in a 20 x 20 x 12 grid,
// with the number of velocity lookups per ray.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "model/velocity_grid.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "shared/records.h"
#include "../tests/raytrace/test_approx_fixture.h"

namespace {

// Source at 11 km depth, station at the surface 59 km away: a 60.0 km chord.
constexpr float XE = 20, YE = 3, ZE = 11, XS = 79, YS = 3, ZS = 0;

// 20 x 20 x 12 nodes 5 km apart; P velocity rising with depth, with a lateral ripple.
void bench_model() {
  reset();
  std::vector<float> xs, ys, zs;
  for (int i = 0; i < 20; ++i) xs.push_back(float(5 * i));
  for (int j = 0; j < 20; ++j) ys.push_back(float(5 * j - 50));
  for (int k = 0; k < 12; ++k) zs.push_back(float(5 * k - 5));
  rt_test::make_grid(xs, ys, zs, [](double x, double y, double z) {
    return 4.5 + 0.04 * z + 0.15 * std::sin(0.3 * (x / 5 + 1)) * std::cos(0.4 * ((y + 50) / 5 + 1));
  });
  rt_test::typical_controls();
}

int full_search(float& tt) {
  int kc = 0, kd = 0;
  RAYWEB(1, 0, XE, YE, ZE, XS, YS, ZS, tt, 0, kc, kd);
  return kc;
}

// Velocity lookups of one arc search: the straight line, then every arc of the ranges.
double arc_lookups(int mfast) {
  int nh, nseg, npts, ncurv;
  const float d = float(std::sqrt(59.0 * 59.0 + 11.0 * 11.0));
  SETUP(d, CONTRL.scale1, CONTRL.scale2, nh, nseg, npts, ncurv);
  const int arcs = mfast ? 3 * 3 : (ncurv - 1) * (CONTRL.ndip - 2 * CONTRL.iskip);
  return double(npts) * (1 + arcs);
}

void BM_ArcSearchFull(benchmark::State& st) {
  bench_model();
  float tt = 0;
  for (auto _ : st) {
    full_search(tt);
    benchmark::DoNotOptimize(tt);
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["vel3_per_ray"] = arc_lookups(0);
}
BENCHMARK(BM_ArcSearchFull);

void BM_ArcSearchNarrowed(benchmark::State& st) {
  bench_model();
  float tt = 0;
  int kc0 = 0, kd0 = 0;
  RAYWEB(1, 0, XE, YE, ZE, XS, YS, ZS, tt, 0, kc0, kd0);
  for (auto _ : st) {
    int kc = kc0, kd = kd0;
    RAYWEB(1, 0, XE, YE, ZE, XS, YS, ZS, tt, 2, kc, kd);
    benchmark::DoNotOptimize(tt);
  }
  st.SetItemsProcessed(st.iterations());
  st.counters["vel3_per_ray"] = arc_lookups(2);
}
BENCHMARK(BM_ArcSearchNarrowed);

// Bending of the arc-search path, restored before every ray.
void BM_Bending(benchmark::State& st) {
  bench_model();
  float tt = 0;
  full_search(tt);
  const int npp = RPATH.nraypt(1);
  float saved[3 * MAXPATH];
  for (int k = 1; k <= npp; ++k)
    for (int a = 1; a <= 3; ++a) saved[3 * (k - 1) + a - 1] = RPATH.raypt(a, k, 1);
  int iter = 0;
  for (auto _ : st) {
    for (int k = 1; k <= npp; ++k)
      for (int a = 1; a <= 3; ++a) RPATH.raypt(a, k, 1) = saved[3 * (k - 1) + a - 1];
    MINIMA(1, 0, tt, 10, iter);
    benchmark::DoNotOptimize(tt);
  }
  st.SetItemsProcessed(st.iterations());
  // VEL3 of both velocity sets at every point, then per sweep and interior point the value
  // and gradient at the chord midpoint and both sets at the moved point; fused, each pair
  // is one cell lookup.
  st.counters["sweeps"] = iter;
  st.counters["vel3_per_ray"] = 2.0 * npp + double(iter) * (npp - 2) * 3;
  st.counters["veld_per_ray"] = double(iter) * (npp - 2);
  st.counters["cell_lookups_per_ray"] = double(npp) + double(iter) * (npp - 2) * 2;
}
BENCHMARK(BM_Bending);

}  // namespace
