// A whole inverting run in one working directory: 200 earthquakes with 60 P readings each,
// on a 20 x 20 x 12 grid (3240 interior nodes), P velocity inverted with station delays, one
// inversion step (two location passes).
//   BM_InvertingRun200x60: on one thread, the driver's call table wrapped so that the time of
//     location, forward step, separation, the damped step and the resolution step is
//     reported on its own.
//   BM_InvertingRun200x60OnThreads: the run as the program makes it, on the thread count the
//     process starts with (OMP_NUM_THREADS); run it once per count and compare the times.
//   BM_InvertingRun200x60Programs: the same run made by the programs quelvox14 and quelvox14b
//     of qv_bench's build directory, one after the other, on the thread count the process
//     starts with; their times and the ratio quelvox14b / quelvox14.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "../tests/support/synthetic_run.h"
#include "driver/driver.h"
#include "shared/records.h"
#include "shared/threads.h"

namespace {

using Clock = std::chrono::steady_clock;

struct Phase {
  double seconds = 0;
  long calls = 0;
};
Phase locate, forward, separate, solve, resolve;

template <class F>
void timed(Phase& p, F&& f) {
  const auto t0 = Clock::now();
  f();
  p.seconds += std::chrono::duration<double>(Clock::now() - t0).count();
  ++p.calls;
}

DriverCalls real;
void T_LOCEQK(int ne, int nit, int& nwr) { timed(locate, [&] { real.LOCEQK(ne, nit, nwr); }); }
void T_FORWRD(int ne) { timed(forward, [&] { real.FORWRD(ne); }); }
void T_PARSEP(int ne, int& nwr) { timed(separate, [&] { real.PARSEP(ne, nwr); }); }
void T_VELADJ(int& nit) { timed(solve, [&] { real.VELADJ(nit); }); }
void T_RESCOV() { timed(resolve, [&] { real.RESCOV(); }); }

// The working directory of the run, made once.
const testing_support::WorkDir& workdir(int ires) {
  static testing_support::WorkDir dir[2];
  static bool made[2] = {false, false};
  if (!made[ires]) {
    using namespace synthetic;
    std::vector<double> xy, z = {-5, 0, 3, 6, 10, 15, 20, 25, 30, 40, 50, 60};
    for (int i = 0; i < 20; ++i) xy.push_back(10.0 * i - 95.0);
    RunFiles run(Model{5.0, 0.04, 1.75}, Model{5.6, 0.0, 1.75}, Grid{xy, xy, z, false});
    std::vector<Station> st;
    for (int s = 1; s <= 60; ++s) {
      const double r = 12.0 + 22.0 * ((s - 1) % 3), a = 0.37 * s;
      st.push_back({"S" + std::string(s < 10 ? "00" : "0") + std::to_string(s), r * std::cos(a), r * std::sin(a), -0.3,
                    0.01 * ((s % 7) - 3), false});
    }
    run.stations(st);
    std::vector<Event> quakes;
    for (int e = 0; e < 200; ++e) {
      const double a = 0.61 * e, r = 2.0 + 0.2 * e;
      quakes.push_back({{r * std::cos(a), r * std::sin(a), 3.0 + (e * 7) % 17, 2.0 + 0.25 * e}, {1.5, -1.0, 1.0}, 0.2});
    }
    Control c;
    c.nitmax = 1;
    c.hitct = 5;
    c.vpdamp = 5;
    c.stadamp = 5;
    c.zmin = 0.0;
    c.invdel = 1;
    c.ires = ires;
    run.write(dir[ires], c, quakes, {}, {});
    made[ires] = true;
  }
  return dir[ires];
}

void BM_InvertingRun200x60(benchmark::State& state) {
  const int ires = int(state.range(0));
  const auto& dir = workdir(ires);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  real = REAL_CALLS;
  locate = forward = separate = solve = resolve = Phase{};
  long runs = 0;
  for (auto _ : state) {
    reset();
    RUN_CALLS = REAL_CALLS;
    RUN_CALLS.LOCEQK = &T_LOCEQK;
    RUN_CALLS.locate_in_parallel = false;  // each location timed on its own, one after the other
    RUN_CALLS.FORWRD = &T_FORWRD;
    RUN_CALLS.PARSEP = &T_PARSEP;
    RUN_CALLS.VELADJ = &T_VELADJ;
    RUN_CALLS.RESCOV = &T_RESCOV;
    if (run_program() != 0) state.SkipWithError("the run failed");
    ++runs;
  }
  RUN_CALLS = REAL_CALLS;
  std::filesystem::current_path(cwd);
  const double n = double(runs);
  state.counters["locate_s"] = locate.seconds / n;
  state.counters["forward_s"] = forward.seconds / n;
  state.counters["separate_s"] = separate.seconds / n;
  state.counters["solve_s"] = solve.seconds / n;
  state.counters["resolve_s"] = resolve.seconds / n;
  state.counters["nsolve"] = SOLUTN.nsolve;
}
BENCHMARK(BM_InvertingRun200x60)->Arg(0)->Arg(1)->Unit(benchmark::kSecond)->Iterations(1);

void BM_InvertingRun200x60OnThreads(benchmark::State& state) {
  const auto& dir = workdir(0);
  const auto cwd = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  RUN_CALLS = REAL_CALLS;
  for (auto _ : state) {
    reset();
    if (run_program() != 0) state.SkipWithError("the run failed");
  }
  std::filesystem::current_path(cwd);
  state.counters["threads"] = thread_count();
  state.counters["nsolve"] = SOLUTN.nsolve;
}
BENCHMARK(BM_InvertingRun200x60OnThreads)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

// Seconds a program of the build directory takes for the run in dir; negative when it fails.
double program_seconds(const std::filesystem::path& dir, const char* name) {
  const auto exe = std::filesystem::read_symlink("/proc/self/exe").parent_path() / name;
  const std::string cmd = "cd '" + dir.string() + "' && '" + exe.string() + "' < /dev/null > /dev/null 2>&1";
  const auto t0 = Clock::now();
  const int rc = std::system(cmd.c_str());
  const double s = std::chrono::duration<double>(Clock::now() - t0).count();
  return rc == 0 ? s : -1.0;
}

void BM_InvertingRun200x60Programs(benchmark::State& state) {
  const auto& dir = workdir(0);
  double plain = 0, strong = 0;
  for (auto _ : state) {
    const double a = program_seconds(dir.path(), "quelvox14"), b = program_seconds(dir.path(), "quelvox14b");
    if (a < 0 || b < 0) state.SkipWithError("a program failed or is not built");
    plain += a;
    strong += b;
  }
  const double n = double(state.iterations());
  state.counters["threads"] = thread_count();
  state.counters["quelvox14_s"] = plain / n;
  state.counters["quelvox14b_s"] = strong / n;
  state.counters["b_over_plain"] = strong / plain;
}
BENCHMARK(BM_InvertingRun200x60Programs)->Unit(benchmark::kSecond)->Iterations(2)->UseRealTime();

}  // namespace
