// Whole runs through the driver, for the thread count the process was started with
// (OMP_NUM_THREADS): run the benchmark once with OMP_NUM_THREADS=1 and once with 8 and
// compare the times.
//   BM_LocationOnlyRun200x60: 200 earthquakes, 60 readings each (P and S-P at 30 stations),
//     20 x 20 x 12 grid, pseudo-bending, one location pass.
//   BM_InvertingRun600x60/0: 600 earthquakes, 60 P readings each, the same grid, P velocity
//     and station delays inverted, one inversion step (two location passes), with the
//     resolution step. The damped step and the resolution step are timed through the
//     driver's call table; events_s is the rest of the run (reading, and the events located,
//     traced and separated on the threads, with the reports).
//   BM_InvertingRun600x60/1: the same with 525 of the earthquakes and, after every seventh,
//     an event of two readings that the reader discards (600 announced).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <string>
#include <vector>

#include "../tests/support/synthetic_run.h"
#include "driver/driver.h"
#include "shared/records.h"
#include "shared/threads.h"

namespace {

using Clock = std::chrono::steady_clock;
using namespace synthetic;

double solve_s, resolve_s;
DriverCalls real;

template <class F>
void timed(double& s, F&& f) {
  const auto t0 = Clock::now();
  f();
  s += std::chrono::duration<double>(Clock::now() - t0).count();
}
void T_VELADJ(int& nit) { timed(solve_s, [&] { real.VELADJ(nit); }); }
void T_RESCOV() { timed(resolve_s, [&] { real.RESCOV(); }); }

// Stations on three rings; with_sp: an S-P reading at each too.
std::vector<Station> rings(int n, bool with_sp) {
  std::vector<Station> st;
  for (int s = 1; s <= n; ++s) {
    const double r = 12.0 + 22.0 * ((s - 1) % 3), a = 0.37 * s;
    st.push_back({"S" + std::string(s < 10 ? "00" : "0") + std::to_string(s), r * std::cos(a), r * std::sin(a), -0.3,
                  0.01 * ((s % 7) - 3), with_sp});
  }
  return st;
}

void write_run(const testing_support::WorkDir& dir, int nev, int nsta, bool with_sp, const Control& c) {
  std::vector<double> xy, z = {-5, 0, 3, 6, 10, 15, 20, 25, 30, 40, 50, 60};
  for (int i = 0; i < 20; ++i) xy.push_back(10.0 * i - 95.0);
  RunFiles run(Model{5.0, 0.04, 1.75}, Model{5.6, 0.0, 1.75}, Grid{xy, xy, z, false});
  run.stations(rings(nsta, with_sp));
  std::vector<Event> quakes;
  // Origin seconds from 2.0 to under 92.1 (trial times 0.2 s later): within the F5.2 field
  // of the event header for every event.
  for (int e = 0; e < nev; ++e) {
    const double a = 0.61 * e, r = 2.0 + 40.0 * std::fmod(0.37 * e, 1.0);
    quakes.push_back({{r * std::cos(a), r * std::sin(a), 3.0 + (e * 7) % 17, 2.0 + 0.15 * e}, {1.5, -1.0, 1.0}, 0.2});
  }
  run.write(dir, c, quakes, {}, {});
}

// After every seventh event of the earthquake file, one of two readings that the reader
// discards; the control file announces them all.
void with_discards(const testing_support::WorkDir& dir, const Control& c) {
  const std::string two = "9906 7 1123 10.00 40 20.00 120 30.00   5.00   2.50\nS001 P 05.0000S002 P 05.2000\n0   \n";
  const std::string eqks = dir.get("EQKS");
  std::string out;
  int n = 0, announced = 0;
  for (std::size_t at = 0, end; (end = eqks.find("0   \n", at)) != std::string::npos; at = end + 5) {
    out += eqks.substr(at, end + 5 - at);
    ++announced;
    if (++n % 7 == 0) {
      out += two;
      ++announced;
    }
  }
  dir.put("EQKS", out);
  dir.put("CNTL", c.text(announced, 0, 0));
}

void run_in(const testing_support::WorkDir& dir, benchmark::State& state) {
  testing_support::InDir in(dir.path());
  for (auto _ : state) {
    reset();
    if (run_program() != 0) state.SkipWithError("the run failed");
  }
  state.counters["threads"] = thread_count();
}

void BM_LocationOnlyRun200x60(benchmark::State& state) {
  static testing_support::WorkDir dir;
  static const bool made = [] {
    Control c;
    c.nitmax = 0;
    write_run(dir, 200, 30, true, c);
    return true;
  }();
  (void)made;
  RUN_CALLS = REAL_CALLS;
  run_in(dir, state);
}
BENCHMARK(BM_LocationOnlyRun200x60)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

void BM_InvertingRun600x60(benchmark::State& state) {
  static testing_support::WorkDir dirs[2];
  static bool made[2] = {false, false};
  const int discards = int(state.range(0));
  const testing_support::WorkDir& dir = dirs[discards];
  if (!made[discards]) {
    Control c;
    c.nitmax = 1;
    c.hitct = 5;
    c.vpdamp = 5;
    c.stadamp = 5;
    c.zmin = 0.0;
    c.invdel = 1;
    c.ires = 1;
    write_run(dir, discards ? 525 : 600, 60, false, c);
    if (discards) with_discards(dir, c);
    made[discards] = true;
  }
  real = REAL_CALLS;
  RUN_CALLS = REAL_CALLS;
  RUN_CALLS.VELADJ = &T_VELADJ;
  RUN_CALLS.RESCOV = &T_RESCOV;
  solve_s = resolve_s = 0;
  const auto t0 = Clock::now();
  run_in(dir, state);
  const double total = std::chrono::duration<double>(Clock::now() - t0).count();
  RUN_CALLS = REAL_CALLS;
  const double n = double(state.iterations());
  state.counters["total_s"] = total / n;
  state.counters["events_s"] = (total - solve_s - resolve_s) / n;
  state.counters["solve_s"] = solve_s / n;
  state.counters["resolve_s"] = resolve_s / n;
  state.counters["nsolve"] = SOLUTN.nsolve;
  state.counters["events"] = CONTRL.neqs;
}
BENCHMARK(BM_InvertingRun600x60)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
