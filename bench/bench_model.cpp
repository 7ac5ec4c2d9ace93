// Velocity lookups per second on a 30 x 30 x 30 grid at random points inside it.
#include <benchmark/benchmark.h>

#include "model_30.h"

namespace {

using bench_model::model_30;
using bench_model::NPTS;
using bench_model::Points;

void BM_VEL3(benchmark::State& state) {
  model_30();
  const Points p;
  const int iphs = int(state.range(0));
  float sum = 0;
  int n = 0;
  for (auto _ : state) {
    float v;
    // iphs is 0 in one run and 1 in the other, so the two cases are timed separately over the same
    // points.
    VEL3(iphs, p.x[n], p.y[n], p.z[n], v);
    sum += v;
    // The mask wraps n from NPTS - 1 back to 0, which works only while NPTS is a power of two.
    n = (n + 1) & (NPTS - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VEL3)->Arg(0)->Arg(1);

void BM_VELD(benchmark::State& state) {
  model_30();
  const Points p;
  float sum = 0;
  int n = 0;
  for (auto _ : state) {
    float gx, gy, gz;
    VELD(0, p.x[n], p.y[n], p.z[n], gx, gy, gz);
    // Summing all three components keeps each of them in use, so none can be dropped as dead work.
    sum += gx + gy + gz;
    n = (n + 1) & (NPTS - 1);
  }
  benchmark::DoNotOptimize(sum);
  state.counters["calls/s"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_VELD);

}  // namespace
