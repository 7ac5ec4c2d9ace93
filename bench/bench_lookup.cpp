// The cost of one velocity lookup, side by side: a bare trilinear kernel on a uniform grid
// (the floor any lookup can reach), the batched lookup on each instruction set, and VEL3
// point by point. Each run looks up the same 4096 points; compare items_per_second.
#include <benchmark/benchmark.h>

#include <algorithm>

#include "model/batched_lookup.h"
#include "model_30.h"

namespace {

using bench_model::NPTS;
using bench_model::Points;

// Trilinear interpolation on 30 evenly spaced nodes per axis: cell by one multiplication,
// no maps, no off-map test, no stored weights.
inline float bare_trilinear(const float* vel, float x, float y, float z) {
  constexpr double x0 = 0.0, y0 = -45.0, z0 = -2.0, rx = 1.0 / 3.0, ry = 1.0 / 3.0, rz = 29.0 / 242.0;
  const double px = (x - x0) * rx, py = (y - y0) * ry, pz = (z - z0) * rz;
  const int i = std::min(int(px), 28), j = std::min(int(py), 28), k = std::min(int(pz), 28);
  const double fx = px - i, fy = py - j, fz = pz - k;
  const float* b = vel + i + MAXNODE * j + MAXNODE * MAXNODE * k;
  constexpr int dy = MAXNODE, dz = MAXNODE * MAXNODE;
  const double c00 = b[0] + fx * (double(b[1]) - b[0]), c10 = b[dy] + fx * (double(b[dy + 1]) - b[dy]);
  const double c01 = b[dz] + fx * (double(b[dz + 1]) - b[dz]);
  const double c11 = b[dy + dz] + fx * (double(b[dy + dz + 1]) - b[dy + dz]);
  const double c0 = c00 + fy * (c10 - c00), c1 = c01 + fy * (c11 - c01);
  return float(c0 + fz * (c1 - c0));
}

void BM_BareTrilinear(benchmark::State& state) {
  bench_model::model_30();
  const Points p;
  const float* vel = VMOD3D.vel.data();
  for (auto _ : state) {
    float sum = 0;
    for (int n = 0; n < NPTS; ++n) sum += bare_trilinear(vel, p.x[n], p.y[n], p.z[n]);
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * NPTS);
}
BENCHMARK(BM_BareTrilinear);

// Batches of 128 points, as an arc of the search is timed.
void BM_BatchedLookup(benchmark::State& state) {
  const LookupIsa isa = LookupIsa(state.range(0));
  const LookupIsa before = lookup_isa();
  if (!set_lookup_isa(isa)) {
    state.SkipWithError("instruction set not available");
    return;
  }
  bench_model::model_30();
  const Points p;
  constexpr int B = 128;
  static LookupPoints batch[NPTS / B];
  for (int n = 0; n < NPTS; ++n) {
    batch[n / B].x[n % B] = p.x[n];
    batch[n / B].y[n % B] = p.y[n];
    batch[n / B].z[n % B] = p.z[n];
  }
  alignas(64) float v[MAXBATCH];
  for (auto _ : state) {
    float sum = 0;
    for (LookupPoints& b : batch) {
      VEL3N(0, B, b, v);
      sum += v[B - 1];
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * NPTS);
  set_lookup_isa(before);
}
BENCHMARK(BM_BatchedLookup)->Arg(int(LookupIsa::avx512))->Arg(int(LookupIsa::avx2))->Arg(int(LookupIsa::scalar));

void BM_Vel3PointByPoint(benchmark::State& state) {
  bench_model::model_30();
  const Points p;
  for (auto _ : state) {
    float sum = 0;
    for (int n = 0; n < NPTS; ++n) {
      float v;
      VEL3(0, p.x[n], p.y[n], p.z[n], v);
      sum += v;
    }
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * NPTS);
}
BENCHMARK(BM_Vel3PointByPoint);

}  // namespace
