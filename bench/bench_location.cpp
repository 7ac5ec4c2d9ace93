// Location of one earthquake with 60 readings (40 P, 20 S-P) on a 20 x 20 x 12 grid with
// pseudo-bending, from a trial hypocentre a few kilometres off; and its forward step.
#include <benchmark/benchmark.h>

#include <cmath>

#include "../tests/inversion/relocation_fixture.h"
#include "location_grid.h"
#include "inversion/forward.h"
#include "inversion/location.h"
#include "model/velocity_grid.h"
#include "shared/records.h"

namespace {

const reloc_test::Model MD{5.0, 0.04};
const double TRUTH[4] = {3.0, -4.0, 12.0, 5.0}, TRIAL[4] = {6.0, -1.5, 9.0, 4.2};

// 20 x 20 nodes 10 km apart, 12 layers down to 60 km; 60 stations on three rings.
void setup() {
  const float zs[12] = {-5, 0, 3, 6, 10, 15, 20, 25, 30, 40, 50, 60};
  bench_grid::location_setup(MD, zs, 0.0);
  CONTRL.neqs = 1;
  CONTRL.nsta = 60;
  EVENTS.kobs(1) = 60;
  for (int s = 1; s <= 60; ++s) {
    const double r = 15.0 + 25.0 * ((s - 1) % 3), a = 0.37 * s;
    const double p[3] = {r * std::cos(a), r * std::sin(a), -0.3};
    for (int c = 1; c <= 3; ++c) OBSERV.stxyz(c, s) = float(p[c - 1]);
    OBSERV.iobsta(s, 1) = s;
    OBSERV.obswt(s, 1) = 1.0f;
    const double tp = MD.time(TRUTH, p);
    OBSERV.iphs(s, 1) = s % 3 == 0 ? 1 : 0;
    OBSERV.tobs(s, 1) = float(s % 3 == 0 ? (reloc_test::VPVS - 1) * tp : TRUTH[3] + tp);
  }
}

void start_event() {
  for (int c = 1; c <= 3; ++c) EVENTS.evxyz(c, 1) = float(TRIAL[c - 1]);
  EVENTS.evsec(1) = float(TRIAL[3]);
  for (int s = 1; s <= 60; ++s)
    HYPINV.delta(s, 1) = float(std::hypot(TRIAL[0] - OBSERV.stxyz(1, s), TRIAL[1] - OBSERV.stxyz(2, s)));
}

void BM_LocateEarthquake60(benchmark::State& state) {
  setup();
  int nwr = 0;
  for (auto _ : state) {
    state.PauseTiming();
    start_event();
    state.ResumeTiming();
    LOCEQK(1, 0, nwr);
    benchmark::ClobberMemory();
  }
  state.counters["readings"] = nwr;
  state.counters["miss_km"] = reloc_test::miss(1, TRUTH);
}
BENCHMARK(BM_LocateEarthquake60)->Unit(benchmark::kMillisecond);

void BM_ForwardStep60(benchmark::State& state) {
  setup();
  int nwr = 0;
  start_event();
  LOCEQK(1, 0, nwr);
  MODINV.nparvi = 0;
  CONTRL.kout3 = 0;
  CONTRL.nitmax = -1;  // synthetic mode: tracing alone, no files
  for (auto _ : state) FORWRD(1);
}
BENCHMARK(BM_ForwardStep60)->Unit(benchmark::kMillisecond);

}  // namespace
