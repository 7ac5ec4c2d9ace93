// Run driver: the cost of reaching a routine through the driver's routine table.
#include <benchmark/benchmark.h>

#include "driver/driver.h"

namespace {

int sink;
__attribute__((noinline)) void probe(int ne) { benchmark::DoNotOptimize(sink += ne); }

// A direct call of a routine that cannot be inlined.
void BM_DirectCall(benchmark::State& state) {
  for (auto _ : state) probe(1);
}
BENCHMARK(BM_DirectCall);

// The same routine reached through the table, as MAIN reaches every routine it calls.
void BM_CallThroughDriverTable(benchmark::State& state) {
  const DriverCalls saved = RUN_CALLS;
  RUN_CALLS.FORWRD = &probe;
  for (auto _ : state) RUN_CALLS.FORWRD(1);
  RUN_CALLS = saved;
}
BENCHMARK(BM_CallThroughDriverTable);

}  // namespace
