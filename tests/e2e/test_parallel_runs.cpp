// Whole runs on 1, 2, 8 and 15 threads: every file (time stamps masked), standard output,
// standard error and the exit status are those of the one-thread run.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "../support/relocation_run.h"
#include "../support/synthetic_run.h"
#include "../support/workdir.h"
#include "driver/driver.h"
#include "inversion/location.h"
#include "shared/records.h"
#include "shared/threads.h"

namespace {

using synthetic::Control;
using synthetic::Event;
using synthetic::Grid;
using synthetic::Model;
using synthetic::RunFiles;
using synthetic::Station;
using testing_support::masked;
using testing_support::WorkDir;
namespace fs = std::filesystem;

using Inputs = std::function<void(WorkDir&)>;

struct Outcome {
  int status;
  std::map<std::string, std::string> files;  // every file of the directory after the run, masked
};

Outcome run_on(int threads, const Inputs& setup) {
  WorkDir wd;
  setup(wd);
  const std::string cmd = "cd '" + wd.path().string() + "' && ulimit -f 100000 && OMP_NUM_THREADS=" +
                          std::to_string(threads) + " timeout 120 '" + QV_EXE + "' < /dev/null > .stdout 2> .stderr";
  const int rc = std::system(cmd.c_str());
  Outcome o{WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, {}};
  for (const auto& e : fs::directory_iterator(wd.path())) {
    const std::string n = e.path().filename().string();
    o.files[n] = masked(wd.get(n));
  }
  return o;
}

// The runs on 2, 8 and 15 threads against the one-thread run; returns the one-thread outcome.
Outcome expect_same_on_all_counts(const Inputs& setup) {
  const Outcome one = run_on(1, setup);
  for (int n : {2, 8, 15}) {
    const Outcome o = run_on(n, setup);
    EXPECT_EQ(o.status, one.status) << n << " threads";
    std::vector<std::string> a, b;
    for (const auto& f : one.files) a.push_back(f.first);
    for (const auto& f : o.files) b.push_back(f.first);
    EXPECT_EQ(a, b) << n << " threads";
    for (const auto& f : one.files) {
      auto it = o.files.find(f.first);
      if (it != o.files.end()) EXPECT_TRUE(it->second == f.second) << f.first << " differs on " << n << " threads";
    }
  }
  return one;
}

Inputs example(const char* name) {
  return [name](const WorkDir& wd) {
    for (const auto& e : fs::directory_iterator(fs::path(QV_SOURCE_DIR) / "examples" / name))
      fs::copy_file(e.path(), wd.path() / e.path().filename());
  };
}

std::vector<Station> network() {
  return {{"ST01", 30, 2, -0.5, 0.10, true},   {"ST02", -28, 10, -0.2, -0.08, false}, {"ST03", 5, 33, -0.8, 0.06, true},
          {"ST04", -3, -31, -0.1, 0.0, false}, {"ST05", 22, 24, -0.3, -0.12, true},   {"ST06", -20, -25, 0.0, 0.04, false},
          {"ST07", 30, -18, -0.6, 0.09, true},  {"ST08", -30, -6, -0.4, -0.05, false}, {"ST09", 12, -12, -0.2, 0.03, true},
          {"ST10", -10, 18, -0.9, -0.02, false}};
}

// n earthquakes spread over the network, each started off its true place.
std::vector<Event> quakes(int n, double r0 = 2.0) {
  std::vector<Event> q;
  for (int e = 0; e < n; ++e) {
    const double a = 0.77 * e, r = r0 + 0.6 * e;
    q.push_back({{r * std::cos(a), r * std::sin(a), 3.0 + (e * 5) % 11, 1.0 + 0.5 * e}, {1.0, -0.8, 0.7}, 0.1});
  }
  return q;
}

// An event of four readings, two of them 20 s late: too few weighted readings, so a
// location-only run drops it in pass 0 and the next event of its file takes its slot.
const std::string DROPPED =
    "9906 7 1123 10.00 40 20.00 120 30.00   5.00   2.50\n"
    "ST01 P 05.0000ST02 P 025.000ST03 P 05.2000ST04 P 026.000\n"
    "0   \n";

// An event of two readings: discarded as it is read.
const std::string DISCARDED =
    "9906 7 1123 10.00 40 20.00 120 30.00   5.00   2.50\n"
    "ST01 P 05.0000ST03 P 05.2000\n"
    "0   \n";

// The event file with extra events inserted before the events listed (0-based), in order.
std::string with_extra(const std::string& events, const std::vector<std::pair<int, std::string>>& extra) {
  std::vector<std::string> ev;
  std::string cur;
  for (std::size_t i = 0; i < events.size();) {
    const std::size_t e = events.find('\n', i);
    const std::string line = events.substr(i, e - i + 1);
    cur += line;
    if (line.rfind("0   ", 0) == 0) {
      ev.push_back(cur);
      cur.clear();
    }
    i = e + 1;
  }
  std::string out;
  for (int k = 0; k <= int(ev.size()); ++k) {
    for (const auto& x : extra)
      if (x.first == k) out += x.second;
    if (k < int(ev.size())) out += ev[std::size_t(k)];
  }
  return out;
}

const Model GRADIENT{5.0, 0.08, 1.75};
const Grid GRID{{-200, -40, -15, 0, 15, 40, 200}, {-200, -40, -15, 0, 15, 40, 200}, {-10, 0, 5, 10, 20, 100}, false};

TEST(ParallelRuns, TheBasicExampleWritesTheSameFiles) { EXPECT_EQ(expect_same_on_all_counts(example("basic")).status, 0); }

TEST(ParallelRuns, TheInvertingExampleWritesTheSameFiles) {
  EXPECT_EQ(expect_same_on_all_counts(example("invert")).status, 0);
}

// A location-only run where events dropped in pass 0 free their slots: singly, two in a
// row, at the start, at the end of the earthquakes, and among the blasts; events with too
// few readings discarded as they are read; with the per-event listing and the summary
// lines written. Once as it stands and once with the earthquakes held as blasts.
TEST(ParallelRuns, DroppedEventsLeaveTheSameSlotsAndFiles) {
  for (int nfixit : {0, 1}) {
    SCOPED_TRACE("nfixit " + std::to_string(nfixit));
    const Inputs setup = [nfixit](const WorkDir& wd) {
      RunFiles run(GRADIENT, GRADIENT, GRID);
      run.stations(network());
      Control c;
      c.kout = 5;
      c.kout2 = 1;
      c.kout3 = 1;
      c.nfixit = nfixit;
      std::vector<Event> blasts;
      for (int b = 0; b < 6; ++b) blasts.push_back({{-8.0 + 3 * b, 5.0 - 2 * b, 0.5, 12.0 + b}, {}, 0.3});
      run.write(wd, c, quakes(40), blasts, {});
      wd.put("EQKS", with_extra(wd.get("EQKS"), {{0, DROPPED}, {5, DROPPED}, {6, DROPPED}, {11, DISCARDED},
                                                 {17, DROPPED}, {40, DROPPED}}));
      wd.put("BLAS", with_extra(wd.get("BLAS"), {{2, DROPPED}, {4, DISCARDED}, {6, DROPPED}}));
      wd.put("CNTL", c.text(46, 0, 9));
    };
    const Outcome one = expect_same_on_all_counts(setup);
    EXPECT_EQ(one.status, 0);
    // Every dropped event was seen and its slot went to the next event.
    const std::string& out = one.files.at("output.txt");
    int warned = 0, discarded = 0;
    for (std::size_t p = 0; (p = out.find("HAS LESS THAN 4 READINGS", p)) != std::string::npos; ++p) ++warned;
    for (std::size_t p = 0; (p = out.find("SKIPPING TO NEXT EVENT", p)) != std::string::npos; ++p) ++discarded;
    EXPECT_EQ(warned, 7);
    EXPECT_EQ(discarded, 2);
    EXPECT_NE(out.find("event  40;"), std::string::npos);  // earthquakes 1-40, blasts 41-46
    EXPECT_NE(out.find("event  46;"), std::string::npos);
    EXPECT_EQ(out.find("event  47;"), std::string::npos);
  }
}

// An inverting run whose seventh earthquake lies 100 km east of the network, with arrival
// times made in the slow starting model: it fits exactly in pass 0, but once the first
// step has sped the model up every one of its readings misses by more than the 6 s at which
// a residual loses its weight, and the run stops in pass 1 with the events after it still
// being located on other threads; the end-of-run reports follow the stop banner. (Its
// residuals in pass 1 lie just beyond 6 s: the checks below tell if that ever changes.)
TEST(ParallelRuns, ADropInALaterPassStopsTheRunAsOnOneThread) {
  const Inputs setup = [](WorkDir& wd) {
    const Model slow{3.5, 0.0, 1.75};
    RunFiles run(GRADIENT, slow, GRID);
    run.stations(network());
    Control c;
    c.nitmax = 1;
    c.kout2 = 1;
    c.dvpmx = 2.5;
    c.vpdamp = 1;
    run.write(wd, c, quakes(12, 2.0), {}, {});
    WorkDir scratch;
    RunFiles far(slow, slow, GRID);
    far.stations(network());
    far.write(scratch, c, {{{100.0, 0.0, 5.0, 30.0}, {}, 0.0}}, {}, {});
    wd.put("EQKS", with_extra(wd.get("EQKS"), {{6, scratch.get("EQKS")}}));
    wd.put("CNTL", c.text(13, 0, 0));
  };
  const Outcome one = expect_same_on_all_counts(setup);
  EXPECT_EQ(one.status, 0);
  const std::string& out = one.files.at("output.txt");
  const std::size_t pass1 = out.find(" iteration step  1; hypocenter adjustments");
  const std::size_t warned = out.find("event    7 HAS LESS THAN 4 READINGS", pass1);
  const std::size_t stop = out.find("\n\n\n  ********** STOP **********\n", warned);
  ASSERT_NE(pass1, std::string::npos);
  ASSERT_NE(warned, std::string::npos);
  ASSERT_NE(stop, std::string::npos);
  EXPECT_EQ(out.find("event   8;", warned), std::string::npos);  // nothing located after the stop is reported
  EXPECT_NE(out.find("FINAL LOCATIONS", stop), std::string::npos);
}

// An earthquake file that ends well before the count announced, after an event dropped in
// pass 0: the events after the drop are read twice on several threads (ahead of their
// turn, then into their slots), yet the message on standard error comes once.
TEST(ParallelRuns, AFileEndingEarlyAfterADropIsReportedOnce) {
  const Inputs setup = [](WorkDir& wd) {
    RunFiles run(GRADIENT, GRADIENT, GRID);
    run.stations(network());
    Control c;
    run.write(wd, c, quakes(20), {}, {});
    wd.put("EQKS", with_extra(wd.get("EQKS"), {{2, DROPPED}}));
    wd.put("CNTL", c.text(30, 0, 0));
  };
  const Outcome one = expect_same_on_all_counts(setup);
  EXPECT_EQ(one.status, 3);
  EXPECT_EQ(one.files.at(".stderr"),
            "quelvox14: stopped: EQKS ends after 20 usable events, fewer than CNTL announces (see output.txt)\n");
}

// An earthquake in the middle of the file whose trial depth lies below the grid: the run
// stops while tracing it, with the events before it done and nothing after it; in a
// location-only run and in an inverting one, where the events before it have been traced
// and separated on the workers too.
TEST(ParallelRuns, AStopInsideALocationEndsTheRunAsOnOneThread) {
  for (int nitmax : {0, 1}) {
    SCOPED_TRACE("nitmax " + std::to_string(nitmax));
    const Inputs setup = [nitmax](const WorkDir& wd) {
      RunFiles run(GRADIENT, GRADIENT, GRID);
      run.stations(network());
      Control c;
      c.kout = 4;
      c.nitmax = nitmax;
      auto q = quakes(30);
      q[17].shift[2] = 150.0;  // below the deepest node layer
      run.write(wd, c, q, {}, {});
    };
    const Outcome one = expect_same_on_all_counts(setup);
    EXPECT_EQ(one.status, 3);
    EXPECT_EQ(one.files.at(".stderr").rfind("quelvox14: stopped: tracing event 18 (", 0), 0u) << one.files.at(".stderr");
    EXPECT_NE(one.files.at(".stdout").find("position off the map"), std::string::npos);
    EXPECT_NE(one.files.at("output.txt").find("event  17;"), std::string::npos);
    EXPECT_EQ(one.files.at("output.txt").find("event  19;"), std::string::npos);
  }
}

// Inverting runs: two passes with earthquakes (held as blasts in the first pass), blasts
// and shots, the residual tables and event listings written, with one velocity set, and
// with two and S-P readings and the ray-path files kept open from one event to the next; a Q
// run, whose events are shots with t* readings; and a run whose first step fails the F-test,
// so that half of it is taken back and the pass located again. And the same events in the
// synthetic-data mode, where the forward step writes the observed times.
struct InvertingCase {
  const char* name;
  Inputs setup;
  std::vector<const char*> seen;  // lines of "output.txt" that show the case was met
};

// Shots of t* readings in a model of uniform P velocity and Q 100, the true Q varying
// across the network; Q times Vp inverted for in two steps.
// A shot whose only reading is at a station not in the list: discarded as it is read.
const std::string NO_READING =
    "9906 7 1123 10.00 40 20.00 120 30.00   0.00   2.50\n"
    "XX99 P 05.0000\n"
    "0   \n";

// Earthquakes, blasts and shots (two of them discarded as they are read), two inverting
// passes (or the synthetic-data mode), the earthquakes held in the first.
void quakes_blasts_shots(WorkDir& wd, Control c, int nitmax = 2) {
  RunFiles run(GRADIENT, Model{5.0, 0.0, 1.75}, GRID);
  run.stations(network());
  c.nitmax = nitmax;
  c.invdel = 1;
  c.kout = 3;
  c.kout2 = 1;
  c.nfixit = 1;
  std::vector<Event> blasts, shots;
  for (int b = 0; b < 4; ++b) blasts.push_back({{6.0 - 4 * b, -3.0 + 2 * b, 0.5, 20.0 + b}, {}, 0.2});
  for (int e = 0; e < 8; ++e) shots.push_back({{9.0 - 2.5 * e, 4.0 * std::sin(e), 0.0, 10.0 + 5 * e}});
  run.write(wd, c, quakes(30), blasts, shots);
  wd.put("SHOT", with_extra(wd.get("SHOT"), {{3, NO_READING}, {8, NO_READING}}));
  wd.put("CNTL", c.text(30, 10, 4));
}

void q_run(WorkDir& wd) {
  const Model uniform{6.0, 0.0, 1.75};
  RunFiles run(uniform, uniform, GRID);
  run.stations(network());
  std::vector<Event> shots;
  for (int e = 0; e < 12; ++e) {
    const double a = 0.9 * e, r = 3.0 + 2.5 * e;
    shots.push_back({{r * std::cos(a), r * std::sin(a), 2.0 + e % 4, 10.0 + e}});
  }
  Control c;
  c.nitmax = 2;
  c.kout2 = 1;
  c.hitct = 1;
  run.write(wd, c, {}, {}, shots);
  std::string cntl = wd.get("CNTL");
  cntl.replace(cntl.rfind("0 0 0"), 5, "1 20 5");  // iuseq, dqmax, qdamp
  wd.put("CNTL", cntl);
  // The model's second block holds Q (20F7.1) instead of Vp/Vs.
  const int nlines = int(GRID.y.size() * GRID.z.size());
  std::string mod = wd.get("MOD");
  for (int l = 0; l < nlines; ++l) mod.erase(mod.rfind('\n', mod.size() - 2) + 1);
  for (int l = 0; l < nlines; ++l) {
    for (std::size_t i = 0; i < GRID.x.size(); ++i) mod += "  100.0";
    mod += "\n";
  }
  wd.put("MOD", mod);
  // Each shot's header as written, then its t* values (18 columns a reading).
  const std::string times = wd.get("SHOT");
  std::string shot;
  std::size_t at = 0;
  for (std::size_t e = 0; e < shots.size(); ++e) {
    const std::size_t eol = times.find('\n', at);
    shot += times.substr(at, eol - at + 1);
    at = times.find("0   \n", eol) + 5;
    const double src[3] = {run.known_xy_[e].first, run.known_xy_[e].second, shots[e].truth[2]};
    int n = 0;
    for (const auto& st : run.placed_stations()) {
      const double p[3] = {st.x, st.y, st.z};
      shot += st.name + " P 0" + synthetic::fmt("%10.4f", uniform.time(src, p) / (80.0 + 0.5 * (p[0] + src[0])));
      if (++n % 6 == 0) shot += "\n";
    }
    shot += (n % 6 ? "\n" : "") + std::string("0   \n");
  }
  wd.put("SHOT", shot);
}

TEST(ParallelRuns, InvertingRunsWriteTheSameFiles) {
  const InvertingCase cases[] = {
      {"one set",
       [](WorkDir& wd) { quakes_blasts_shots(wd, Control{}); },
       {" iteration step  2; hypocenter adjustments", " *** SKIPPING TO NEXT EVENT ***"}},
      {"two sets with S-P readings",
       [](WorkDir& wd) {
         Control c;
         c.iuses = 1;
         c.kout3 = 2;
         quakes_blasts_shots(wd, c);
       },
       {" layer  2     Vp/Vs"}},
      {"synthetic data",
       [](WorkDir& wd) { quakes_blasts_shots(wd, Control{}, -1); },
       {"  Following    10 Events are Shots with Known Origin Time"}},
      {"Q run", q_run, {" Inversion only for Q "}},
      {"back-up",
       [](WorkDir& wd) {
         RunFiles run(Model{5.0, 0.06, 1.75}, Model{6.5, 0.0, 1.75}, GRID);
         auto st = network();
         for (auto& s : st) s.delay = 0.0;
         run.stations(st);
         Control c;
         c.nitmax = 6;
         c.hitct = 5;
         c.zmin = 0.0;
         c.rmsterm = 0.0001;
         c.vpdamp = 1;
         run.write(wd, c, quakes(24), {}, {});
       },
       {" ******* Backup Parameters Halfway *******"}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.name);
    const Outcome one = expect_same_on_all_counts(k.setup);
    EXPECT_EQ(one.status, 0);
    for (const char* line : k.seen) EXPECT_NE(one.files.at("output.txt").find(line), std::string::npos) << line;
  }
}

// Events discarded as they are read ahead keep the workers: in a location-only run whose
// earthquake file discards its first, a middle and its last event, every event is located on a
// worker thread, none on the thread that takes the turns. (Each location is made to last a few
// milliseconds, so that workers stopped early would leave events to that thread.)
std::thread::id turn_thread;
std::atomic<int> located_in_turn{0};
void counting_LOCEQK(int ne, int nit, int& nwr) {
  if (std::this_thread::get_id() == turn_thread) ++located_in_turn;
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  LOCEQK(ne, nit, nwr);
}

TEST(ParallelRuns, DiscardsKeepTheWorkers) {
  if (thread_count() < 2) GTEST_SKIP() << "one thread";
  WorkDir wd;
  RunFiles run(GRADIENT, GRADIENT, GRID);
  run.stations(network());
  Control c;
  run.write(wd, c, quakes(30), {}, {});
  wd.put("EQKS", with_extra(wd.get("EQKS"), {{0, DISCARDED}, {12, DISCARDED}, {30, DISCARDED}}));
  wd.put("CNTL", c.text(33, 0, 0));
  testing_support::InDir in(wd.path());
  reset();
  const DriverCalls saved = RUN_CALLS;
  RUN_CALLS = REAL_CALLS;
  RUN_CALLS.LOCEQK = &counting_LOCEQK;
  turn_thread = std::this_thread::get_id();
  located_in_turn = 0;
  const int status = run_program();
  RUN_CALLS = saved;
  EXPECT_EQ(status, 0);
  EXPECT_EQ(located_in_turn.load(), 0);
  EXPECT_NE(wd.get("output.txt").find("event  30;"), std::string::npos);
}

// Location-only runs with ray shooting, their angle files and logs included: earthquakes
// and blasts with every log record written; with the shooting made to miss, so that many
// readings fall back to arcs and bending, and events dropped in pass 0 whose slots (and
// angle files) the next events take; and starting from the angle files of an earlier run,
// one of which leaves stations out.
std::vector<reloc_run::Quake> shooting_quakes(int n) {
  std::vector<reloc_run::Quake> q;
  for (int e = 0; e < n; ++e) {
    const double a = 1.1 * e, r = 3.0 + 1.7 * e;
    q.push_back({{r * std::cos(a), r * std::sin(a), 4.0 + (e * 7) % 17, 5.0 + 2.5 * e}, {2.5, -2.0, 3.0}, 0.5});
  }
  return q;
}

// The first event of a file with only four of its readings, two of them 20 s late.
std::string late_copy(const std::string& events) {
  const std::size_t head = events.find('\n') + 1;
  std::string rd = events.substr(head, 4 * 14);
  rd.replace(14 + 8, 6, "25.000");
  rd.replace(3 * 14 + 8, 6, "26.000");
  return events.substr(0, head) + rd + "\n0   \n";
}

struct ShootingCase {
  const char* name;
  const char* raytrac;  // iheter, epsob, epsca, ides, ampr, iterrai
  bool drops, earlier_angles, invert;
  int quakes = 12;
  bool missing = false;  // of the earlier run's angle files, events 4's and 6's are missing
};

void PrintTo(const ShootingCase& c, std::ostream* os) { *os << c.name; }

class RayShootingRuns : public testing::TestWithParam<ShootingCase> {};

TEST_P(RayShootingRuns, WriteTheSameFiles) {
  const ShootingCase& k = GetParam();
  {
    const Inputs setup = [&k](WorkDir& dir) {
      reloc_run::RunFiles run(reloc_test::Model{5.0, 0.04});
      run.i3d = 4;
      run.write(dir, shooting_quakes(k.quakes), {{{-6.0, -10.0, 0.0, 12.0}, {0, 0, 0}, 1.5}, {{9.0, 4.0, 0.0, 40.0}, {0, 0, 0}, 1.0}},
                3, 1);
      if (k.drops) {
        const std::string late = late_copy(dir.get("EQKS"));
        dir.put("EQKS", with_extra(dir.get("EQKS"), {{0, late}, {4, late}, {5, late}, {12, late}}));
        dir.put("BLAS", with_extra(dir.get("BLAS"), {{1, late}}));
        const std::string cntl = dir.get("CNTL");
        ASSERT_EQ(cntl.rfind(std::to_string(k.quakes) + " 0 2 ", 0), 0u);
        // The counts of the events as the files hold them.
        dir.put("CNTL", std::to_string(k.quakes + 4) + " 0 3 " + cntl.substr(cntl.find(" 0 2 ") + 5));
      }
      if (k.earlier_angles) {
        dir.put("RAYTRAC", "20 0.0001 0.01 0 0.5 1\n2.0 2.0 2.0\n");
        const std::string cmd = "cd '" + dir.path().string() + "' && OMP_NUM_THREADS=1 '" + QV_EXE +
                                "' < /dev/null > /dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0);
        // Only the inputs and the angle files stay.
        for (const auto& e : fs::directory_iterator(dir.path())) {
          const std::string n = e.path().filename().string();
          if (n.rfind("angle.", 0) != 0 && n != "EQKS" && n != "BLAS" && n != "CNTL" && n != "stns" && n != "MOD")
            fs::remove(e.path());
        }
        // An edited file whose values end after its second reading: the stations it leaves
        // out keep what the steps before the event left in the table.
        const std::vector<std::string> lines = dir.lines("angle.0005");
        ASSERT_GE(lines.size(), 3u);
        dir.put("angle.0005", lines[0] + "\n" + lines[1] + " /\n");
        if (k.missing)
          for (const char* n : {"angle.0004", "angle.0006"}) fs::remove(dir.path() / n);
      }
      dir.put("RAYTRAC", std::string(k.raytrac) + "\n2.0 2.0 2.0\n");
      if (k.invert) {
        std::string cntl = dir.get("CNTL");
        const std::size_t at = cntl.find("\n0 4 0 ");
        ASSERT_NE(at, std::string::npos);
        cntl[at + 5] = '2';  // two passes, the model inverted between them
        dir.put("CNTL", cntl);
      }
    };
    const Outcome one = expect_same_on_all_counts(setup);
    if (k.missing) {
      // The run stops at event 4 with its message alone, as on one thread.
      EXPECT_EQ(one.status, 1);
      EXPECT_NE(one.files.at(".stderr").find("\"angle.0004\": missing"), std::string::npos);
      EXPECT_EQ(one.files.at(".stderr").find("angle.0006"), std::string::npos);
      EXPECT_NE(one.files.at("output.txt").find("event   3;"), std::string::npos);
      return;
    }
    EXPECT_EQ(one.status, 0);
    char last[16];
    std::snprintf(last, sizeof last, "angle.%04d", k.quakes + 2);  // the last blast's
    EXPECT_TRUE(one.files.count(last));
    if (k.invert)
      EXPECT_NE(one.files.at("output.txt").find(" iteration step  1; hypocenter adjustments"), std::string::npos);
    if (k.drops) {
      EXPECT_NE(one.files.at("rkpfail.txt").find("\nevent "), std::string::npos);
      EXPECT_NE(one.files.at("output.txt").find("HAS LESS THAN 4 READINGS"), std::string::npos);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(ParallelRuns, RayShootingRuns,
                         testing::Values(ShootingCase{"shooting", "20 0.0001 0.01 2 0.5 1", false, false, false},
                                         ShootingCase{"fallback", "2 0.00001 0.0001 2 0.5 1", true, false, false},
                                         ShootingCase{"earlier", "20 0.0001 0.01 1 0.5 2", false, true, false, 7},
                                         ShootingCase{"missing", "20 0.0001 0.01 1 0.5 2", false, true, false, 7, true},
                                         ShootingCase{"inverting", "20 0.0001 0.01 1 0.5 1", false, false, true},
                                         ShootingCase{"earlier_inverting", "20 0.0001 0.01 1 0.5 2", false, true, true, 7}),
                         [](const testing::TestParamInfo<ShootingCase>& i) { return std::string(i.param.name); });

}  // namespace
