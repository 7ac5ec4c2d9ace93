// Rays per second of the arc search and of bending on a 60 km chord in a 20 x 20 x 12 grid,
// with the number of velocity lookups per ray.
#include <benchmark/benchmark.h>

#include <cmath>

#include "model/velocity_grid.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "shared/records.h"

namespace {

// Source at 11 km depth, station at the surface 59 km away: a 60.0 km chord.
constexpr float XE = 20, YE = 3, ZE = 11, XS = 79, YS = 3, ZS = 0;

// 20 x 20 x 12 nodes 5 km apart; P velocity rising with depth, with a lateral ripple.
void bench_model() {
  reset();
  VMOD3D_t& m = VMOD3D;
  m.bld = 1.0f;
  m.nx = 20;
  m.ny = 20;
  m.nz = 12;
  for (int i = 1; i <= 20; ++i) m.xgrid(i) = float(5 * (i - 1));
  for (int j = 1; j <= 20; ++j) m.ygrid(j) = float(5 * (j - 1) - 50);
  for (int k = 1; k <= 12; ++k) m.zgrid(k) = float(5 * (k - 1) - 5);
  for (int k = 1; k <= 12; ++k)
    for (int j = 1; j <= 20; ++j)
      for (int i = 1; i <= 20; ++i) {
        const double v = 4.5 + 0.04 * m.zgrid(k) + 0.15 * std::sin(0.3 * i) * std::cos(0.4 * j);
        m.vel(i, j, k) = float(v);
        m.vel(i, j, k + 12) = float(v / 1.75);
      }
  BLDMAP();
  CONTRL_t& c = CONTRL;
  c.ndip = 9;
  c.iskip = 0;
  c.scale1 = 1.0f;
  c.scale2 = 1.0f;
  c.i3d = 2;
  c.xfac = 1.3f;
  c.tlim = 0.0005f;
  c.nitpb(1) = 10;
  c.nitpb(2) = 10;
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
