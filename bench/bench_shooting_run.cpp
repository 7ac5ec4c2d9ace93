// Location-only runs of 200 earthquakes with 60 readings each (every fifth S-P) in a
// velocity gradient, traced by ray shooting (i3d 4) and by arcs and bending (i3d 2). A run
// with the most detailed shooting log, not timed, counts the shots per reading and the
// share of readings that fall back. BM_ShootingLocationRun200x60 runs the events of the
// location pass benchmark (bench_location_run.cpp) the same two ways.
//   qv_bench --benchmark_filter=ShootingRun
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "../tests/support/relocation_run.h"
#include "../tests/support/synthetic_run.h"
#include "driver/driver.h"
#include "shared/records.h"

namespace {

constexpr int NEV = 200;

// 48 stations beside the twelve of the network: two rings of 24, at 15 and 35 km.
std::vector<reloc_test::Station> extra_stations() {
  static std::vector<std::string> names;
  std::vector<reloc_test::Station> st;
  for (int k = 0; k < 48; ++k) {
    const double r = k < 24 ? 15.0 : 35.0, a = (k % 24 + (k < 24 ? 0.25 : 0.75)) * 2 * 3.14159265 / 24;
    st.push_back({nullptr, r * std::cos(a), r * std::sin(a), -0.1 * (k % 5)});
  }
  if (names.empty())
    for (int k = 0; k < 48; ++k) names.push_back("X" + std::to_string(100 + k));
  for (int k = 0; k < 48; ++k) st[k].name = names[k].c_str();
  return st;
}

// The input files of the run, in a fresh directory.
void write_inputs(testing_support::WorkDir& dir, int i3d, int ides) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<double> xy(-25.0, 25.0), z(3.0, 20.0), d(-3.0, 3.0), sec(5.0, 40.0);
  std::vector<reloc_run::Quake> q;
  for (int k = 0; k < NEV; ++k) q.push_back({{xy(gen), xy(gen), z(gen), sec(gen)}, {d(gen), d(gen), d(gen)}, 0.5});
  reloc_run::RunFiles run(reloc_test::Model{5.0, 0.04});
  run.i3d = i3d;
  run.extra_stations = extra_stations();
  run.write(dir, q, {}, 5);
  dir.put("RAYTRAC", "20 0.0001 0.01 " + std::to_string(ides) + " 0.5 1\n2.0 2.0 2.0\n");
}

int run_in(const testing_support::WorkDir& dir) {
  const auto here = std::filesystem::current_path();
  std::filesystem::current_path(dir.path());
  reset();
  const int rc = run_program();
  std::filesystem::current_path(here);
  return rc;
}

void BM_ShootingRun(benchmark::State& state) {
  const int i3d = int(state.range(0));
  bool failed = false;
  for (auto _ : state) {
    state.PauseTiming();
    testing_support::WorkDir dir;
    write_inputs(dir, i3d, 0);
    state.ResumeTiming();
    failed = run_in(dir) != 0;
    if (failed) state.SkipWithError("the run failed");
  }
  if (failed || i3d != 4) return;
  // Shots and fallbacks, from the log of the same run.
  testing_support::WorkDir dir;
  write_inputs(dir, 4, 2);
  if (run_in(dir) != 0) return state.SkipWithError("the counting run failed");
  double calls = 0, shots = 0, fallbacks = 0;
  std::FILE* f = std::fopen((dir.path() / "rkplog.txt").c_str(), "r");
  char line[256];
  while (f && std::fgets(line, sizeof line, f)) {
    const std::string l(line);
    if (l.rfind(" starting trvhet", 0) == 0) ++calls;
    if (l.rfind("  dist ", 0) == 0 || l.rfind(" new tet, phi", 0) == 0 || l.rfind("  final tet,phi", 0) == 0) ++shots;
  }
  if (f) std::fclose(f);
  for (const auto& l : dir.lines("rkpfail.txt")) fallbacks += l.rfind("event", 0) == 0;
  state.counters["traces"] = calls;
  state.counters["shots_per_trace"] = shots / calls;
  state.counters["fallback_share"] = fallbacks / calls;
}
BENCHMARK(BM_ShootingRun)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

// The events of bench_location_run.cpp: 200 earthquakes located from trial hypocentres a few
// kilometres off their true ones, P and S-P at 30 stations, in its velocity gradient; on its
// depths, with 17 x 17 nodes in x and y (its 20 x 20 hold more parameters of two sets than a
// run allows).
void write_location_inputs(testing_support::WorkDir& dir, int i3d) {
  std::vector<double> xy, z = {-5, 0, 3, 6, 10, 15, 20, 25, 30, 40, 60, 100};
  for (int i = 0; i < 17; ++i) xy.push_back(10.0 * i - 80.0);
  const synthetic::Model md{5.0, 0.04, 1.75};
  synthetic::RunFiles run(md, md, synthetic::Grid{xy, xy, z, false});
  std::vector<synthetic::Station> st;
  for (int s = 1; s <= 30; ++s) {
    const double r = 15.0 + 25.0 * ((s - 1) % 3), a = 0.61 * s;
    st.push_back({"L" + std::to_string(100 + s), r * std::cos(a), r * std::sin(a), -0.3, 0.0, true});
  }
  run.stations(st);
  std::vector<synthetic::Event> q;
  for (int ne = 1; ne <= NEV; ++ne)
    q.push_back({{30.0 * std::sin(0.7 * ne), 30.0 * std::cos(1.3 * ne), 4.0 + std::fmod(ne * 3.7, 20.0), 5.0},
                 {3.0, 3.0, -2.5},
                 -0.6});
  synthetic::Control c;
  c.i3d = i3d;
  c.iuses = 1;  // the S set, for the S-P readings
  run.write(dir, c, q, {}, {});
  dir.put("RAYTRAC", "20 0.0001 0.01 0 0.5 1\n2.0 2.0 2.0\n");
}

void BM_ShootingLocationRun200x60(benchmark::State& state) {
  for (auto _ : state) {
    state.PauseTiming();
    testing_support::WorkDir dir;
    write_location_inputs(dir, int(state.range(0)));
    state.ResumeTiming();
    if (run_in(dir) != 0) state.SkipWithError("the run failed");
  }
}
BENCHMARK(BM_ShootingLocationRun200x60)->Arg(2)->Arg(4)->Iterations(1)->Unit(benchmark::kSecond);

}  // namespace
