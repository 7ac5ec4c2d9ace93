// Location-only passes of 200 earthquakes with 60 readings each on a 20 x 20 x 12 grid with
// pseudo-bending, every event located from a trial hypocentre a few kilometres off its
// true one: P and S-P readings at 30 stations, or (P only) P readings at 60 stations in a
// grid without a second set, as a run with one velocity set reads it.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/inversion/relocation_fixture.h"
#include "bare_kernel.h"
#include "location_grid.h"
#include "inversion/location.h"
#include "model/batched_lookup.h"
#include "raytrace/approx_raytrace.h"
#include "model/velocity_grid.h"
#include "shared/records.h"

namespace {

constexpr int NEV = 200, NOBS = 60;
const reloc_test::Model MD{5.0, 0.04};

double truth(int ne, int c) {
  const double t[4] = {30.0 * std::sin(0.7 * ne), 30.0 * std::cos(1.3 * ne), 4.0 + std::fmod(ne * 3.7, 20.0), 5.0};
  return t[c];
}
double trial(int ne, int c) { return truth(ne, c) + (c == 3 ? -0.6 : (c == 2 ? -2.5 : 3.0)); }

// with_sp: a P and an S-P reading at each of 30 stations; else a P reading at each of 60
// stations, and the second set's layers left 0.
void setup(bool with_sp) {
  const float zs[12] = {-5, 0, 3, 6, 10, 15, 20, 25, 30, 40, 60, 100};
  bench_grid::location_setup(MD, zs, 0.02);
  const int legs = with_sp ? 2 : 1, nsta = NOBS / legs;
  if (!with_sp) {
    VMOD3D_t& m = VMOD3D;
    for (int k = m.nz + 1; k <= 2 * m.nz; ++k)
      for (int j = 1; j <= m.ny; ++j)
        for (int i = 1; i <= m.nx; ++i) m.vel(i, j, k) = 0.0f;
    BLDMAP();
  }
  CONTRL.neqs = NEV;
  CONTRL.nsta = nsta;
  for (int s = 1; s <= nsta; ++s) {
    const double r = 15.0 + 25.0 * ((s - 1) % 3), a = 0.61 * s;
    const double p[3] = {r * std::cos(a), r * std::sin(a), -0.3};
    for (int c = 1; c <= 3; ++c) OBSERV.stxyz(c, s) = float(p[c - 1]);
  }
  for (int ne = 1; ne <= NEV; ++ne) {
    EVENTS.kobs(ne) = NOBS;
    const double t[4] = {truth(ne, 0), truth(ne, 1), truth(ne, 2), truth(ne, 3)};
    for (int s = 1; s <= nsta; ++s) {
      const double p[3] = {OBSERV.stxyz(1, s), OBSERV.stxyz(2, s), OBSERV.stxyz(3, s)};
      const double tp = MD.time(t, p);
      for (int leg = 0; leg < legs; ++leg) {  // the P reading, then the S-P reading of a station
        const int no = legs * (s - 1) + 1 + leg;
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
    for (int no = 1; no <= NOBS; ++no) {
      const int s = OBSERV.iobsta(no, ne);
      HYPINV.delta(no, ne) = float(std::hypot(trial(ne, 0) - OBSERV.stxyz(1, s), trial(ne, 1) - OBSERV.stxyz(2, s)));
    }
    for (int no = 1; no <= NOBS; ++no) FASTRC.kcurv(no, ne) = FASTRC.kdip(no, ne) = 0;
  }
}

void location_run(benchmark::State& state, bool with_sp) {
  setup(with_sp);
  SEARCH_REUSE.hits = 0;
  int nwr = 0;
  double miss = 0;
  long lookups = 0, cells = 0;
  double bare = 0;
  for (auto _ : state) {
    state.PauseTiming();
    start_events();
    const LOOKUP_COUNT_t before = LOOKUP_COUNT;
    state.ResumeTiming();
    for (int ne = 1; ne <= NEV; ++ne) LOCEQK(ne, 0, nwr);
    benchmark::ClobberMemory();
    state.PauseTiming();
    lookups += LOOKUP_COUNT.values - before.values;
    cells += LOOKUP_COUNT.cells - before.cells;
    bare += bench_model::bare_ns_per_lookup();
    state.ResumeTiming();
  }
  // Values looked up and cell searches made in one pass, the run time per value looked up
  // (ns), and that time over the bare kernel's time per lookup, taken right after each
  // pass in the same process.
  state.counters["lookups"] = double(lookups) / double(state.iterations());
  state.counters["cell_searches"] = double(cells) / double(state.iterations());
  state.counters["searches_reused"] = double(SEARCH_REUSE.hits) / double(state.iterations());
  state.counters["ns_per_lookup"] =
      benchmark::Counter(double(lookups) * 1e-9, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["bare_ns"] = bare / double(state.iterations());
  state.counters["x_bare"] = benchmark::Counter(double(lookups) * 1e-9 * bare / double(state.iterations()),
                                                benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  for (int ne = 1; ne <= NEV; ++ne) {
    const double t[4] = {truth(ne, 0), truth(ne, 1), truth(ne, 2), truth(ne, 3)};
    miss = std::fmax(miss, reloc_test::miss(ne, t));
  }
  state.counters["max_miss_km"] = miss;
}

void BM_LocationRun200x60(benchmark::State& state) { location_run(state, true); }
BENCHMARK(BM_LocationRun200x60)->Unit(benchmark::kSecond)->Iterations(2);

void BM_LocationRunPOnly200x60(benchmark::State& state) { location_run(state, false); }
BENCHMARK(BM_LocationRunPOnly200x60)->Unit(benchmark::kSecond)->Iterations(2);

}  // namespace
