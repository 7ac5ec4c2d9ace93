// The run driver's control flow, followed through scripted stand-ins for the routines it calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "../support/workdir.h"
#include "driver/driver.h"
#include "driver/input.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

using testing_support::InDir;
using testing_support::WorkDir;

namespace {

// What the stand-ins do and what they saw.
struct Script {
  std::vector<std::string> calls;
  std::function<void(CONTRL_t&)> control;        // control values after the defaults
  std::function<int(int ev, int nit)> loc_nwr;   // weighted readings left by location
  std::function<int(int ev, int nit)> sep_nwr;   // by separation; -1 leaves nwr as it is
  std::vector<int> decisions;                    // istop per DECIDE call, the last repeated
  int ndecide = 0;
  int veladj_99_at = -1;                         // VELADJ ends the run at this step
  std::map<int, int> in_file;                    // events each file holds (unlimited if absent)
  std::map<int, int> read_from;                  // events read so far per file
  std::map<int, int> slot;                       // event slot -> event (file * 100 + number)
  std::vector<std::pair<int, int>> dips;         // ndip, iskip seen by each location
  int end_neqs = -1, end_nbls = -1;              // counts that OUTEND saw
  std::function<void()> on_input2, on_input3;
  std::vector<int> discarded;                    // events the reader discards (file * 100 + number)
};
Script S;

void log(const std::string& s) { S.calls.push_back(s); }
// What a file of the working directory holds on disk now.
std::string wd_text(const char* name) {
  std::ifstream f(name, std::ios::binary);
  std::ostringstream o;
  o << f.rdbuf();
  return o.str();
}
std::string str(int a) { return std::to_string(a); }

void f_INPUT1() {
  log("INPUT1");
  CONTRL_t& c = CONTRL;
  c.kout = 0;
  c.kout2 = 2;
  c.kout3 = 0;
  c.nitmax = 0;
  c.ires = 0;
  c.i3d = 2;
  c.ndip = 5;
  c.iskip = 1;
  if (S.control) S.control(c);
}
void f_INPUT2() {
  log("INPUT2");
  if (S.on_input2) S.on_input2();
}
void f_INPUT3() {
  log("INPUT3");
  if (S.on_input3) S.on_input3();
}
void f_lower(int kfile);
void f_INPUT4(int ne, int kfile) {
  log("INPUT4 " + str(ne) + " " + str(kfile));
  const int k = ++S.read_from[kfile];
  if (S.in_file.count(kfile) && k > S.in_file[kfile]) ADD_FAILURE() << "read past the end of file " << kfile;
  S.slot[ne] = kfile * 100 + k;
  // A discard lowers the counts; the reader then returns without filling the slot when it
  // lies beyond the lowered count (the model keeps it that simple).
  if (std::find(S.discarded.begin(), S.discarded.end(), kfile * 100 + k) != S.discarded.end()) f_lower(kfile);
}
// The event reader's own count rule, logged.
void f_lower(int kfile) {
  log("lower " + str(kfile));
  lower_event_counts(kfile);
}
void f_LOCEQK(int ne, int nit, int& nwr) {
  log("LOCEQK " + str(ne) + " " + str(nit));
  S.dips.emplace_back(CONTRL.ndip, CONTRL.iskip);
  nwr = S.loc_nwr ? S.loc_nwr(S.slot[ne], nit) : 10;
}
void f_PARSEP(int ne, int& nwr) {
  log("PARSEP " + str(ne));
  const int n = S.sep_nwr ? S.sep_nwr(S.slot[ne], 0) : -1;
  if (n >= 0) nwr = n;
}
void f_DECIDE(int& istop, int nit) {
  log("DECIDE " + str(nit));
  istop = S.decisions.empty() ? 0 : S.decisions[std::min<size_t>(S.ndecide, S.decisions.size() - 1)];
  ++S.ndecide;
}
void f_VELADJ(int& nit) {
  log("VELADJ " + str(nit));
  if (nit == S.veladj_99_at) nit = 99;
}
void f_OUTEND() {
  log("OUTEND");
  S.end_neqs = CONTRL.neqs;
  S.end_nbls = CONTRL.nbls;
}
void f_DATETIME(Text<11>& d, Text<8>& t) {
  d.set("05-Mar-2006");
  t.set("09:07:45");
}

constexpr DriverCalls FAKES = {
    &f_INPUT1, [] { log("INPUT5"); }, [](int nit) { log("STRT " + str(nit)); }, &f_INPUT2, &f_INPUT3,
    [] { log("BLDRTGRD"); }, [] { log("BLDMAPRT"); }, &f_DATETIME, &f_INPUT4, &f_lower, &f_LOCEQK,
    [](int ne) { log("FORWRD " + str(ne)); }, [](int ne) { log("MEDDER " + str(ne)); }, &f_PARSEP,
    [](int ne) { log("OUTRES " + str(ne)); }, [](int ne) { log("OUTLIS " + str(ne)); }, &f_DECIDE, &f_VELADJ,
    [](int nit, int istop, int ib) { log("OUTADJ " + str(nit) + " " + str(istop) + " " + str(ib)); },
    [] { log("RESCOV"); }, [](int ib) { log("VELBKU " + str(ib)); }, &f_OUTEND,
};

const std::string SEP = " " + std::string(130, '-');

class DriverFlow : public ::testing::Test {
 protected:
  WorkDir wd;
  InDir in{wd.path()};
  DriverCalls saved = RUN_CALLS;
  void SetUp() override {
    reset();
    S = Script{};
    RUN_CALLS = FAKES;
  }
  void TearDown() override { RUN_CALLS = saved; }

  int run(std::function<void(CONTRL_t&)> control) {
    S.control = std::move(control);
    return run_program();
  }
  // The calls whose names begin with one of the given words, in order.
  static std::vector<std::string> only(std::initializer_list<const char*> names) {
    std::vector<std::string> out;
    for (const auto& c : S.calls)
      for (const char* n : names)
        if (c.rfind(n, 0) == 0 && (c.size() == std::strlen(n) || c[std::strlen(n)] == ' ')) {
          out.push_back(c);
          break;
        }
    return out;
  }
  int count(const std::string& file, const std::string& line) {
    int n = 0;
    for (const auto& l : wd.lines(file)) n += (l == line);
    return n;
  }
};

// A location-only run: every event traced, separated and reported in its single pass.
TEST_F(DriverFlow, LocationOnlyRunTracesAndReportsEveryEvent) {
  const int status = run([](CONTRL_t& c) {
    c.neqs = 2, c.nbls = 1, c.nsht = 1, c.kout = 3, c.kout2 = 1;
  });
  EXPECT_EQ(status, 0);
  const std::vector<std::string> want = {
      "INPUT1",     "STRT 0",     "INPUT2",     "INPUT3",     "INPUT4 1 4", "LOCEQK 1 0", "FORWRD 1",
      "PARSEP 1",   "OUTRES 1",   "OUTLIS 1",   "INPUT4 2 4", "LOCEQK 2 0", "FORWRD 2",   "PARSEP 2",
      "OUTRES 2",   "OUTLIS 2",   "INPUT4 3 8", "LOCEQK 3 0", "FORWRD 3",   "PARSEP 3",   "OUTRES 3",
      "OUTLIS 3",   "INPUT4 4 7", "FORWRD 4",   "MEDDER 4",   "PARSEP 4",   "OUTRES 4",   "OUTEND",
  };
  EXPECT_EQ(S.calls, want);
  const std::vector<std::string> out = {
      "",
      "",
      "",
      " iteration step  0; hypocenter adjustments",
      "time: 09:07:45",
      SEP,
      SEP,
      "",
      "  Following     1 Events are Blasts with Unknown Origin Time",
      SEP,
      "",
      "  Following     1 Events are Shots with Known Origin Time",
      SEP,
  };
  EXPECT_EQ(wd.lines("output.txt"), out);
  for (const char* f : {"itersum.txt", "nodes.out", "pseudo.txt", "residuals.txt", "hypo71list.txt"})
    EXPECT_TRUE(wd.exists(f)) << f;
  for (const char* f : {"summary.txt", "f19.txt", "resol.out", "rkpfail.txt"}) EXPECT_FALSE(wd.exists(f)) << f;
}

// Which of trace, separation and residual tables an earthquake and a shot get, by switch.
TEST_F(DriverFlow, TracingAndSeparationFollowTheSwitches) {
  struct Case {
    int nitmax, kout2, kout3;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {-1, 2, 0, {"LOCEQK 1 0", "FORWRD 2", "MEDDER 2"}},
      {0, 2, 1, {"LOCEQK 1 0", "FORWRD 1", "FORWRD 2", "MEDDER 2"}},
      {0, 1, 0, {"LOCEQK 1 0", "FORWRD 1", "PARSEP 1", "OUTRES 1", "FORWRD 2", "MEDDER 2", "PARSEP 2", "OUTRES 2"}},
      {-1, 1, 0, {"LOCEQK 1 0", "FORWRD 1", "PARSEP 1", "FORWRD 2", "MEDDER 2", "PARSEP 2"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE("nitmax " + str(k.nitmax) + " kout2 " + str(k.kout2) + " kout3 " + str(k.kout3));
    reset();
    S = Script{};
    EXPECT_EQ(run([&](CONTRL_t& c) { c.neqs = 1, c.nsht = 1, c.nitmax = k.nitmax, c.kout2 = k.kout2, c.kout3 = k.kout3; }),
              0);
    EXPECT_EQ(only({"LOCEQK", "FORWRD", "MEDDER", "PARSEP", "OUTRES", "DECIDE"}), k.calls);
  }
  EXPECT_EQ(wd.lines("f19.txt"), std::vector<std::string>{"  ne  stn  delta  fstime  ttime   tdif"});
}

// Decisions without a back-up: stop after this step's inversion, or at nitmax, or go on.
TEST_F(DriverFlow, DecisionsWithoutBackup) {
  struct Case {
    const char* what;
    std::vector<int> decisions;
    std::vector<std::string> calls;
  };
  const Case cases[] = {
      {"never stops: passes 0, 1, 2 and steps 1, 2",
       {0},
       {"STRT 0", "LOCEQK 1 0", "DECIDE 0", "VELADJ 1", "OUTADJ 1 0 0", "RESCOV", "STRT 1", "LOCEQK 1 1",
        "DECIDE 1", "VELADJ 2", "OUTADJ 2 0 0", "STRT 2", "LOCEQK 1 2", "OUTRES 1", "DECIDE 2", "OUTEND"}},
      {"stop in pass 1 still makes step 2",
       {0, 1},
       {"STRT 0", "LOCEQK 1 0", "DECIDE 0", "VELADJ 1", "OUTADJ 1 0 0", "RESCOV", "STRT 1", "LOCEQK 1 1",
        "DECIDE 1", "VELADJ 2", "OUTADJ 2 1 0", "OUTEND"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    reset();
    S = Script{};
    S.decisions = k.decisions;
    EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 1, c.nitmax = 2, c.ires = 3, c.kout2 = 1; }), 0);
    EXPECT_EQ(only({"LOCEQK", "DECIDE", "VELADJ", "OUTADJ", "RESCOV", "STRT", "OUTEND", "VELBKU", "OUTRES"}), k.calls);
  }
  EXPECT_EQ(count("output.txt", " iteration step  2; simultaneous inversion"), 1);
  EXPECT_EQ(count("output.txt", "time: 09:07:45"), 4);
}

// Two back-ups at the same step, then the run ends whatever the next decision says.
TEST_F(DriverFlow, TwoBackupsThenTheRunEnds) {
  S.decisions = {0, 2, 2, 0};
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 1, c.nitmax = 5, c.ires = 1; }), 0);
  const std::vector<std::string> want = {
      "STRT 0",   "DECIDE 0", "VELADJ 1", "OUTADJ 1 0 0", "RESCOV",       "STRT 1", "DECIDE 1",
      "VELBKU 0", "OUTADJ 1 2 2", "STRT 1",   "DECIDE 1",     "VELBKU 2", "OUTADJ 1 2 4",
      "STRT 1",   "DECIDE 1", "OUTEND",
  };
  EXPECT_EQ(only({"DECIDE", "VELADJ", "OUTADJ", "RESCOV", "STRT", "VELBKU", "OUTEND"}), want);
  EXPECT_EQ(count("output.txt", " ******* Variance Ratio is less than Critical Ratio"), 2);
  EXPECT_EQ(count("output.txt", "             ******* Backup Parameters Halfway *******"), 2);
}

// After one back-up any decision but another back-up ends the run without a step.
TEST_F(DriverFlow, OneBackupThenTheNextDecisionEnds) {
  for (int second : {0, 1}) {
    SCOPED_TRACE(second);
    reset();
    S = Script{};
    S.decisions = {0, 2, second};
    EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 1, c.nitmax = 5; }), 0);
    const std::vector<std::string> want = {"DECIDE 0", "VELADJ 1", "OUTADJ 1 0 0", "DECIDE 1",
                                           "VELBKU 0", "OUTADJ 1 2 2", "DECIDE 1", "OUTEND"};
    EXPECT_EQ(only({"DECIDE", "VELADJ", "OUTADJ", "VELBKU", "OUTEND"}), want);
  }
}

// VELADJ returning 99 goes straight to the end: no report, no resolution.
TEST_F(DriverFlow, SmallSolutionEndsTheRun) {
  S.veladj_99_at = 2;
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 1, c.nitmax = 5, c.ires = 1; }), 0);
  const std::vector<std::string> want = {"DECIDE 0", "VELADJ 1", "OUTADJ 1 0 0", "RESCOV",
                                         "DECIDE 1", "VELADJ 2", "OUTEND"};
  EXPECT_EQ(only({"DECIDE", "VELADJ", "OUTADJ", "RESCOV", "OUTEND"}), want);
}

// Held hypocentres: in pass 0 the blast loop reads the earthquakes from "EQKS" first.
TEST_F(DriverFlow, HeldHypocentresInTheFirstPass) {
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 10, c.nbls = 3, c.nfixit = 1, c.nitmax = 1; }), 0);
  std::vector<std::string> want;
  for (int ne = 1; ne <= 13; ++ne) {
    want.push_back("INPUT4 " + str(ne) + (ne <= 10 ? " 4" : " 8"));
    want.push_back("LOCEQK " + str(ne) + " 0");
  }
  want.push_back("DECIDE 0");
  for (int ne = 1; ne <= 13; ++ne) want.push_back("LOCEQK " + str(ne) + " 1");
  want.push_back("DECIDE 1");
  EXPECT_EQ(only({"INPUT4", "LOCEQK", "DECIDE"}), want);
  EXPECT_EQ(count("output.txt", "  Following    13 Events are Blasts with Unknown Origin Time"), 1);
  EXPECT_EQ(count("output.txt", "  Following     3 Events are Blasts with Unknown Origin Time"), 1);
  EXPECT_EQ(S.end_neqs, 10);
  EXPECT_EQ(S.end_nbls, 3);

  // A run that ends in a pass with held hypocentres reaches the end with them as blasts.
  reset();
  S = Script{};
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 10, c.nbls = 3, c.nfixit = 1, c.nitmax = 0; }), 0);
  EXPECT_EQ(S.end_neqs, 0);
  EXPECT_EQ(S.end_nbls, 13);
}

// One dip plane with none skipped for the first nit1d passes, unless rays are shot.
TEST_F(DriverFlow, SingleDipPlaneForTheFirstPasses) {
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 1, c.nitmax = 2, c.nit1d = 2; }), 0);
  EXPECT_EQ(S.dips, (std::vector<std::pair<int, int>>{{1, 0}, {1, 0}, {5, 1}}));
  EXPECT_EQ(CONTRL.ndip, 5);

  reset();
  S = Script{};
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 1, c.nitmax = 2, c.nit1d = 2, c.i3d = 4; }), 0);
  EXPECT_EQ(S.dips, (std::vector<std::pair<int, int>>{{5, 1}, {5, 1}, {5, 1}}));
  EXPECT_EQ(only({"INPUT5", "BLDRTGRD", "BLDMAPRT"}),
            (std::vector<std::string>{"INPUT5", "BLDRTGRD", "BLDMAPRT", "BLDRTGRD", "BLDRTGRD"}));
  EXPECT_EQ(count("rkplog.txt", " calling bldtrgrd"), 3);
  const auto fail = wd.lines("rkpfail.txt");
  ASSERT_EQ(fail.size(), 4u);
  EXPECT_EQ(fail[0], "RKP-raytracing failed for the following          stn-evt pairs");
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(fail[i].rfind(" iteration: ", 0), 0u) << fail[i];
    EXPECT_EQ(std::stoi(fail[i].substr(12)), i - 1);
  }
}

// Pass 0: an earthquake location leaves with fewer than 4 weighted readings is dropped
// untraced; a blast is traced and separated first. The dropped event's file counts are
// lowered and the next event of the file takes its slot; nothing is read past the
// announced events.
TEST_F(DriverFlow, DropsInTheFirstPass) {
  S.in_file = {{4, 3}, {8, 2}, {7, 1}};
  S.loc_nwr = [](int ev, int) { return (ev == 402 || ev == 801) ? 3 : 8; };
  S.sep_nwr = [](int ev, int) { return ev == 403 ? 2 : -1; };
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 3, c.nbls = 2, c.nsht = 1, c.nitmax = 1, c.kout2 = 1; }), 0);
  const std::vector<std::string> pass0 = {
      "INPUT4 1 4", "LOCEQK 1 0", "FORWRD 1", "PARSEP 1", "INPUT4 2 4", "LOCEQK 2 0", "lower 4",
      "INPUT4 2 4", "LOCEQK 2 0", "FORWRD 2", "PARSEP 2", "lower 4",    "INPUT4 2 8", "LOCEQK 2 0",
      "FORWRD 2",   "PARSEP 2",   "lower 8",  "INPUT4 2 8", "LOCEQK 2 0", "FORWRD 2", "PARSEP 2",
      "INPUT4 3 7", "FORWRD 3",   "PARSEP 3", "DECIDE 0",
  };
  auto calls = only({"INPUT4", "LOCEQK", "FORWRD", "PARSEP", "lower", "DECIDE"});
  ASSERT_GE(calls.size(), pass0.size());
  EXPECT_EQ(std::vector<std::string>(calls.begin(), calls.begin() + pass0.size()), pass0);
  // Pass 1 holds one earthquake, one blast and the shot.
  const std::vector<std::string> pass1 = {"LOCEQK 1 1", "FORWRD 1", "PARSEP 1", "LOCEQK 2 1", "FORWRD 2",
                                          "PARSEP 2",   "FORWRD 3", "PARSEP 3", "DECIDE 1"};
  EXPECT_EQ(std::vector<std::string>(calls.begin() + pass0.size(), calls.end()), pass1);
  EXPECT_EQ(CONTRL.neqs, 1);
  EXPECT_EQ(CONTRL.nbls, 1);
  EXPECT_EQ(CONTRL.nevtot, 3);
}

// A blast whose location leaves fewer than 4 weighted readings but whose separation
// counts 4 or more stays, in the first pass and in later ones.
TEST_F(DriverFlow, BlastKeptByItsSeparationCount) {
  S.in_file = {{8, 2}};
  S.loc_nwr = [](int ev, int) { return ev == 801 ? 3 : 8; };
  S.sep_nwr = [](int, int) { return 6; };
  EXPECT_EQ(run([](CONTRL_t& c) { c.nbls = 2, c.nitmax = 1; }), 0);
  const std::vector<std::string> want = {
      "INPUT4 1 8", "LOCEQK 1 0", "FORWRD 1", "PARSEP 1", "INPUT4 2 8", "LOCEQK 2 0", "FORWRD 2", "PARSEP 2",
      "DECIDE 0",   "LOCEQK 1 1", "FORWRD 1", "PARSEP 1", "LOCEQK 2 1", "FORWRD 2",   "PARSEP 2", "DECIDE 1",
      "OUTEND",
  };
  EXPECT_EQ(only({"INPUT4", "LOCEQK", "FORWRD", "PARSEP", "lower", "DECIDE", "OUTEND"}), want);
  EXPECT_EQ(count("output.txt", "  ********** STOP **********"), 0);
  EXPECT_EQ(CONTRL.nbls, 2);
}

// The reader discards the last announced shot: the shot loop ends without tracing its slot.
TEST_F(DriverFlow, DiscardedLastShotIsNotTraced) {
  S.in_file = {{7, 2}};
  S.discarded = {702};
  EXPECT_EQ(run([](CONTRL_t& c) { c.nsht = 2, c.kout2 = 1; }), 0);
  const std::vector<std::string> want = {"INPUT4 1 7", "FORWRD 1", "PARSEP 1", "INPUT4 2 7", "lower 7", "OUTEND"};
  EXPECT_EQ(only({"INPUT4", "FORWRD", "PARSEP", "lower", "OUTEND"}), want);
  EXPECT_EQ(CONTRL.nsht, 1);
}

// Pass 0 with held hypocentres: a dropped earthquake lowers the blast-loop count, and the
// first blast moves into the freed slot.
TEST_F(DriverFlow, DropWhileHypocentresAreHeld) {
  S.in_file = {{4, 3}, {8, 1}};
  S.loc_nwr = [](int ev, int) { return ev == 403 ? 1 : 8; };
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 3, c.nbls = 1, c.nfixit = 1, c.nitmax = 1; }), 0);
  const std::vector<std::string> want = {
      "INPUT4 1 4", "LOCEQK 1 0", "INPUT4 2 4", "LOCEQK 2 0", "INPUT4 3 4", "LOCEQK 3 0", "lower 4",
      "INPUT4 3 8", "LOCEQK 3 0", "DECIDE 0",   "LOCEQK 1 1", "LOCEQK 2 1", "LOCEQK 3 1", "DECIDE 1",
  };
  EXPECT_EQ(only({"INPUT4", "LOCEQK", "lower", "DECIDE"}), want);
  EXPECT_EQ(S.end_neqs, 2);
  EXPECT_EQ(S.end_nbls, 1);
}

// In a later pass an earthquake or a blast with fewer than 4 weighted readings, after
// location or after separation, ends the run with the stop banner and the final reports.
TEST_F(DriverFlow, TooFewReadingsInALaterPassStops) {
  struct Case {
    const char* what;
    int ev;
    bool at_separation;
    std::vector<std::string> tail;
  };
  const Case cases[] = {
      {"earthquake, location", 401, false, {"LOCEQK 1 1", "OUTEND"}},
      {"earthquake, separation", 401, true, {"LOCEQK 1 1", "PARSEP 1", "OUTRES 1", "OUTEND"}},
      {"blast, location",
       801,
       false,
       {"LOCEQK 1 1", "PARSEP 1", "OUTRES 1", "LOCEQK 2 1", "PARSEP 2", "OUTRES 2", "OUTEND"}},
      {"blast, separation",
       801,
       true,
       {"LOCEQK 1 1", "PARSEP 1", "OUTRES 1", "LOCEQK 2 1", "PARSEP 2", "OUTRES 2", "OUTEND"}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    reset();
    S = Script{};
    if (k.at_separation)
      S.sep_nwr = [&k](int ev, int) { return (ev == k.ev && S.ndecide > 0) ? 3 : -1; };
    else
      S.loc_nwr = [&k](int ev, int nit) { return (ev == k.ev && nit > 0) ? 3 : 8; };
    EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 1, c.nbls = 1, c.nitmax = 1, c.kout2 = 1; }), 0);
    auto calls = only({"LOCEQK", "PARSEP", "OUTRES", "DECIDE", "OUTEND"});
    auto first = std::find(calls.begin(), calls.end(), "DECIDE 0");
    ASSERT_NE(first, calls.end());
    EXPECT_EQ(std::vector<std::string>(first + 1, calls.end()), k.tail);
    const auto out = wd.lines("output.txt");
    ASSERT_GE(out.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(out.end() - 3, out.end()),
              (std::vector<std::string>{"", "", "  ********** STOP **********"}));
  }
}

// A routine that stops the run ends it without the final reports; a file error ends it
// with status 1. Either way what was written is in the files.
TEST_F(DriverFlow, StopsFromCalledRoutines) {
  S.on_input2 = [] {
    write("output.txt", "(\"0Too many stations for input arrays.\")");
    STOP("too many stations");
  };
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 1; }), STATUS_STOPPED);
  EXPECT_EQ(only({"INPUT3", "OUTEND"}), std::vector<std::string>{});
  EXPECT_EQ(wd.lines("output.txt"), std::vector<std::string>{"0Too many stations for input arrays."});

  reset();
  S = Script{};
  S.on_input3 = [] { file_error("MOD", 3, "cannot read"); };
  testing::internal::CaptureStderr();
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 1; }), 1);
  EXPECT_NE(testing::internal::GetCapturedStderr().find("\"MOD\", record 3"), std::string::npos);
  EXPECT_EQ(only({"INPUT4", "OUTEND"}), std::vector<std::string>{});
}

// The listing and the iteration summary are written out after every event and every pass,
// so that a long run can be followed: what each location finds on disk.
TEST_F(DriverFlow, ListingIsOnDiskAfterEveryEvent) {
  static std::vector<std::string> seen;
  seen.clear();
  RUN_CALLS.LOCEQK = [](int ne, int nit, int& nwr) {
    seen.push_back(str(ne) + " " + str(nit) + ": " + wd_text("output.txt") + "|" + wd_text("itersum.txt"));
    write("itersum.txt", "(\"located\", I2)", ne);
    nwr = 10;
  };
  RUN_CALLS.DECIDE = [](int& istop, int) { istop = 0; };
  EXPECT_EQ(run([](CONTRL_t& c) { c.neqs = 2, c.nitmax = 1; }), 0);
  const std::string pass0 = "\n\n\n iteration step  0; hypocenter adjustments\ntime: 09:07:45\n" + SEP + "\n";
  const std::string step1 = "\n\n\n iteration step  1; simultaneous inversion\ntime: 09:07:45\n";
  const std::string pass1 = "\n\n\n iteration step  1; hypocenter adjustments\ntime: 09:07:45\n";
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "1 0: |",
                      "2 0: " + pass0 + "|located 1\n",
                      "1 1: " + pass0 + SEP + "\n" + step1 + "|located 1\nlocated 2\n",
                      "2 1: " + pass0 + SEP + "\n" + step1 + pass1 + "|located 1\nlocated 2\nlocated 1\n",
                  }));
}

}  // namespace
