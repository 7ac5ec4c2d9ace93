// A location-only pass: 200 earthquakes with 60 readings each (P and S-P at 30 stations)
// on a 20 x 20 x 12 grid with pseudo-bending, every event located from a trial hypocentre
// a few kilometres off its true one.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/inversion/relocation_fixture.h"
#include "location_grid.h"
#include "inversion/location.h"
#include "model/batched_lookup.h"
#include "raytrace/approx_raytrace.h"
#include "model/velocity_grid.h"
#include "shared/records.h"

namespace {

constexpr int NEV = 200, NSTA = 30;
const reloc_test::Model MD{5.0, 0.04};

double truth(int ne, int c) {
  const double t[4] = {30.0 * std::sin(0.7 * ne), 30.0 * std::cos(1.3 * ne), 4.0 + std::fmod(ne * 3.7, 20.0), 5.0};
  return t[c];
}
double trial(int ne, int c) { return truth(ne, c) + (c == 3 ? -0.6 : (c == 2 ? -2.5 : 3.0)); }

void setup() {
  const float zs[12] = {-5, 0, 3, 6, 10, 15, 20, 25, 30, 40, 60, 100};
  bench_grid::location_setup(MD, zs, 0.02);
  CONTRL.neqs = NEV;
  CONTRL.nsta = NSTA;
  for (int s = 1; s <= NSTA; ++s) {
    const double r = 15.0 + 25.0 * ((s - 1) % 3), a = 0.61 * s;
    const double p[3] = {r * std::cos(a), r * std::sin(a), -0.3};
    for (int c = 1; c <= 3; ++c) OBSERV.stxyz(c, s) = float(p[c - 1]);
  }
  for (int ne = 1; ne <= NEV; ++ne) {
    EVENTS.kobs(ne) = 2 * NSTA;
    const double t[4] = {truth(ne, 0), truth(ne, 1), truth(ne, 2), truth(ne, 3)};
    for (int s = 1; s <= NSTA; ++s) {
      const double p[3] = {OBSERV.stxyz(1, s), OBSERV.stxyz(2, s), OBSERV.stxyz(3, s)};
      const double tp = MD.time(t, p);
      for (int leg = 0; leg < 2; ++leg) {  // the P reading, then the S-P reading of a station
        const int no = 2 * s - 1 + leg;
        OBSERV.iobsta(no, ne) = s;
        OBSERV.obswt(no, ne) = 1.0f;
        OBSERV.iphs(no, ne) = leg;
        OBSERV.tobs(no, ne) = float(leg == 1 ? (reloc_test::VPVS - 1) * tp : t[3] + tp);
      }
    }
  }
}

void start_events() {
  for (int ne = 1; ne <= NEV; ++ne) {
    for (int c = 1; c <= 3; ++c) EVENTS.evxyz(c, ne) = float(trial(ne, c - 1));
    EVENTS.evsec(ne) = float(trial(ne, 3));
    for (int no = 1; no <= 2 * NSTA; ++no) {
      const int s = OBSERV.iobsta(no, ne);
      HYPINV.delta(no, ne) = float(std::hypot(trial(ne, 0) - OBSERV.stxyz(1, s), trial(ne, 1) - OBSERV.stxyz(2, s)));
    }
    for (int no = 1; no <= 2 * NSTA; ++no) FASTRC.kcurv(no, ne) = FASTRC.kdip(no, ne) = 0;
  }
}

void BM_LocationRun200x60(benchmark::State& state) {
  setup();
  SEARCH_REUSE.hits = 0;
  int nwr = 0;
  double miss = 0;
  long lookups = 0, cells = 0;
  for (auto _ : state) {
    state.PauseTiming();
    start_events();
    const LOOKUP_COUNT_t before = LOOKUP_COUNT;
    state.ResumeTiming();
    for (int ne = 1; ne <= NEV; ++ne) LOCEQK(ne, 0, nwr);
    benchmark::ClobberMemory();
    lookups += LOOKUP_COUNT.values - before.values;
    cells += LOOKUP_COUNT.cells - before.cells;
  }
  // Values looked up and cell searches made in one pass, and the run time per value
  // looked up (ns): divide the latter by the bare kernel's time per point for the run's
  // ratio to the bare lookup cost.
  state.counters["lookups"] = double(lookups) / double(state.iterations());
  state.counters["cell_searches"] = double(cells) / double(state.iterations());
  state.counters["searches_reused"] = double(SEARCH_REUSE.hits) / double(state.iterations());
  state.counters["ns_per_lookup"] =
      benchmark::Counter(double(lookups) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (int ne = 1; ne <= NEV; ++ne) {
    const double t[4] = {truth(ne, 0), truth(ne, 1), truth(ne, 2), truth(ne, 3)};
    miss = std::fmax(miss, reloc_test::miss(ne, t));
  }
  state.counters["max_miss_km"] = miss;
}
BENCHMARK(BM_LocationRun200x60)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
