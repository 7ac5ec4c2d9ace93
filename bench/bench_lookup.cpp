// The cost of one velocity lookup, side by side: a bare trilinear kernel on a uniform grid
// (the floor any lookup can reach), the batched lookup on each instruction set, and VEL3
// point by point. Each run looks up the same 4096 points; compare items_per_second.
#include <benchmark/benchmark.h>

#include "bare_kernel.h"
#include "model/batched_lookup.h"
#include "model_30.h"

namespace {

using bench_model::NPTS;
using bench_model::Points;

void BM_BareTrilinear(benchmark::State& state) {
  const Points p;
  for (auto _ : state) benchmark::DoNotOptimize(bench_model::bare_sweep(p));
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
