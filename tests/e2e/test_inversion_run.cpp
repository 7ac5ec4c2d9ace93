// Inverting runs of the built programs on closed-form synthetic data: station delays
// from shots in a model with every node fixed, a velocity gradient recovered from a
// uniform starting model, and the two programs writing the same files.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <filesystem>
#include <sstream>
#include <map>
#include <regex>
#include <string>
#include <vector>

#include "../support/synthetic_run.h"
#include "../support/workdir.h"

namespace {

using synthetic::Control;
using synthetic::Event;
using synthetic::Grid;
using synthetic::Model;
using synthetic::RunFiles;
using synthetic::Station;
using testing_support::WorkDir;

std::vector<Station> network(bool sp) {
  return {{"ST01", 30, 2, -0.5, 0.10, sp},   {"ST02", -28, 10, -0.2, -0.08, false}, {"ST03", 5, 33, -0.8, 0.06, sp},
          {"ST04", -3, -31, -0.1, 0.0, false}, {"ST05", 22, 24, -0.3, -0.12, sp},   {"ST06", -20, -25, 0.0, 0.04, false},
          {"ST07", 30, -18, -0.6, 0.09, sp},  {"ST08", -30, -6, -0.4, -0.05, false}, {"ST09", 12, -12, -0.2, 0.03, sp},
          {"ST10", -10, 18, -0.9, -0.02, false}};
}

// The first station block of the adjustment report: name -> (P delay, its adjustment).
std::map<std::string, std::pair<double, double>> first_station_block(const WorkDir& dir) {
  std::map<std::string, std::pair<double, double>> out;
  const auto lines = dir.lines("output.txt");
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != " station  Pdelay Adjusted S-Pdelay Adjusted") ++i;
  for (++i; i < lines.size() && lines[i].size() == 45; ++i)
    out[lines[i].substr(1, 4)] = {std::stod(lines[i].substr(5, 10)), std::stod(lines[i].substr(15, 10))};
  return out;
}

// Shots in a uniform model whose nodes are all fixed: only the P delays are inverted.
// Every reading of a shot keeps weight 1 (a-priori weight 1, residual below rwfull,
// distance below dwnear, and the shot weight nwr/sumw x wtsht = 1), so the shot's rows are
// its plain residuals with a single 1 in the column of the reading's station. The normal
// equations are then diagonal: G'G(s, s) = n_s, the number of readings at station s, and
// G'r(s) = the sum of their residuals; damping adds stadamp to the diagonal, so the first
// step sets every delay to (sum of r_k) / (n_s + stadamp). Straight rays are exact in a
// uniform model, so r_k is the station's true delay d_s plus the small misfit e_k that the
// rounding of the times in the event file and of the positions leaves. The same run
// without delays gives sum(e_k) / (n_s + stadamp) alone; the delays are whole in 1e-4 s, so
// they leave the rounded times' misfits as they are, and the difference of the two runs is
// n_s d_s / (n_s + stadamp), to single precision.
TEST(InversionRun, FirstStepStationDelaysFromShotsHaveTheClosedForm) {
  const Model uniform{6.0, 0.0, 1.75};
  const Grid grid{{-200, -40, 0, 40, 200}, {-200, -40, 0, 40, 200}, {-10, 0, 10, 100}, true};
  // Every shot within 45 km of every station (below dwnear).
  const std::vector<Event> shots = {{{0, 0, 0, 10.0}}, {{8, -5, 0, 20.0}}, {{-6, 4, 0, 30.0}},
                                    {{3, 9, 0, 40.0}}, {{-3, -8, 0, 50.0}}, {{9, 6, 0, 5.0}}};
  Control c;
  c.nitmax = 1;
  c.invdel = 1;
  c.stadamp = 2.0;
  const double n = double(shots.size());
  for (const char* exe : {QV_EXE, QV_EXE_B}) {
    std::map<std::string, std::pair<double, double>> block[2];
    for (int with_delays = 0; with_delays < 2; ++with_delays) {
      WorkDir dir;
      RunFiles run(uniform, uniform, grid);
      auto st = network(false);
      if (!with_delays)
        for (auto& s : st) s.delay = 0.0;
      run.stations(st);
      run.write(dir, c, {}, {}, shots);
      ASSERT_EQ(dir.run(exe), 0) << dir.get(".stderr");
      block[with_delays] = first_station_block(dir);
      ASSERT_EQ(block[with_delays].size(), 10u) << dir.get("output.txt");
    }
    for (const auto& s : network(false)) {
      const double expect = n * s.delay / (n + c.stadamp);
      ASSERT_TRUE(block[0].count(s.name) && block[1].count(s.name)) << s.name;
      EXPECT_NEAR(block[1].at(s.name).first - block[0].at(s.name).first, expect, 3e-6) << s.name;
      EXPECT_NEAR(block[1].at(s.name).second - block[0].at(s.name).second, expect, 3e-6) << s.name;
      EXPECT_LT(std::fabs(block[0].at(s.name).first), 1e-4) << s.name << ": misfit of the rounded data alone";
    }
  }
}

// The node values of the first set in "velomod.out": layer k, row j, node i at
// [(k - 1) ny + (j - 1)][i - 1].
std::vector<std::vector<double>> final_p_model(const WorkDir& dir, int ny, int nz) {
  const auto lines = dir.lines("velomod.out");
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != "  0  0  0") ++i;
  std::vector<std::vector<double>> rows;
  for (++i; i < lines.size() && int(rows.size()) < ny * nz; ++i) {
    std::vector<double> row;
    for (std::size_t c = 0; c + 5 <= lines[i].size(); c += 5) row.push_back(std::stod(lines[i].substr(c, 5)));
    rows.push_back(row);
  }
  return rows;
}

// The derivative weight sums of the first adjustment report: layer k, row j, node i at
// [{k, j, i}], interior nodes only.
std::map<std::array<int, 3>, double> first_weight_sums(const WorkDir& dir, int ny) {
  std::map<std::array<int, 3>, double> out;
  const auto lines = dir.lines("output.txt");
  std::size_t i = 0;
  while (i < lines.size() && lines[i] != " DERIVATIVE WEIGHT SUM ") ++i;
  for (++i; i < lines.size(); ++i) {
    if (lines[i].rfind(" layer", 0) != 0) {
      if (lines[i].empty()) continue;
      break;
    }
    const int k = std::stoi(lines[i].substr(6, 3));
    for (int j = 2; j < ny; ++j) {
      std::istringstream row(lines[++i]);
      std::string tok;
      row >> tok;  // the edge node's 0.
      for (int n = 2; row >> tok; ++n) out[{k, j, n}] = std::stod(tok);
    }
  }
  return out;
}

// Earthquakes and shots in a model whose P velocity grows linearly with depth, inverted
// from a uniform starting model: every node that the rays of the first step sampled well
// (derivative weight sum of 1000 or more) ends within 4% of the true velocity.
TEST(InversionRun, VelocityGradientIsRecoveredFromAUniformStart) {
  const Model truth{5.0, 0.06, 1.75}, start{5.6, 0.0, 1.75};
  const std::vector<double> xy = {-200, -40, -20, 0, 20, 40, 200};
  const Grid grid{xy, xy, {-5, 0, 5, 10, 15, 20, 25, 40}, false};
  std::vector<Event> quakes;
  for (int n = 0; n < 24; ++n) {
    const double a = 0.7 * n, r = 4.0 + (n % 5) * 5.0;
    quakes.push_back({{r * std::cos(a), r * std::sin(a), 4.0 + (n * 7 % 13), 5.0 + 2 * n}, {1.0, -1.0, 1.5}, 0.2});
  }
  const std::vector<Event> shots = {{{0, 0, 0, 10.0}}, {{-25, 15, 0, 20.0}}, {{20, -22, 0, 30.0}}};
  Control c;
  c.kout = 2;
  c.nitmax = 4;
  c.hitct = 5;
  c.vpdamp = 5;
  c.dvpmx = 0.5;
  c.rmsterm = 0.0001;
  c.zmin = 0.0;  // hypocentres stay below the grid's top node
  std::string first;
  for (const char* exe : {QV_EXE, QV_EXE_B}) {
    WorkDir dir;
    RunFiles run(truth, start, grid);
    auto st = network(false);
    for (auto& s : st) s.delay = 0.0;
    run.stations(st);
    run.write(dir, c, quakes, {}, shots);
    ASSERT_EQ(dir.run(exe), 0) << dir.get(".stderr");
    const auto rows = final_p_model(dir, 7, 8);
    ASSERT_EQ(rows.size(), 56u) << dir.get("velomod.out");
    int sampled = 0;
    for (const auto& [node, dws] : first_weight_sums(dir, 7)) {
      if (dws < 1000) continue;
      ++sampled;
      const auto [k, j, i] = node;
      const double v = rows[(k - 1) * 7 + (j - 1)][i - 1], want = truth.v(grid.z[k - 1]);
      EXPECT_NEAR(v, want, 0.04 * want) << "node " << i << " " << j << " " << k;
    }
    EXPECT_GE(sampled, 8);
    // Both programs: the same model, after the stamped first record.
    const std::string model = dir.get("velomod.out"), values = model.substr(model.find('\n'));
    if (first.empty())
      first = values;
    else
      EXPECT_EQ(values, first);
  }
}

// What the decisions of a run did, read from the lines of "output.txt".
struct Course {
  int passes = 0;   // location passes (" ...; hypocenter adjustments")
  int steps = 0;    // inversion steps (" ...; simultaneous inversion")
  int backups = 0;  // back-up banners
  std::vector<double> ratios;  // variance ratios of the f-tests
  std::vector<double> wrms;    // weighted rms of every pass
  std::vector<std::string> lines;
};

Course course(const WorkDir& dir) {
  Course c;
  c.lines = dir.lines("output.txt");
  for (const auto& l : c.lines) {
    if (l.find("; hypocenter adjustments") != std::string::npos) ++c.passes;
    if (l.find("; simultaneous inversion") != std::string::npos) ++c.steps;
    if (l.find("******* Backup Parameters Halfway") != std::string::npos) ++c.backups;
    if (l.rfind(" variance ratio and critical ratio =", 0) == 0) c.ratios.push_back(std::stod(l.substr(36, 10)));
    if (l.rfind(" unweighted rms=", 0) == 0) c.wrms.push_back(std::stod(l.substr(39, 8)));
  }
  return c;
}

// Earthquakes in a model whose velocity grows with depth, from a uniform start.
std::vector<Event> ring_of_quakes(int n) {
  std::vector<Event> quakes;
  for (int e = 0; e < n; ++e) {
    const double a = 0.7 * e, r = 4.0 + (e % 5) * 5.0;
    quakes.push_back({{r * std::cos(a), r * std::sin(a), 4.0 + (e * 7 % 13), 5.0 + 2 * e}, {1.0, -1.0, 1.5}, 0.2});
  }
  return quakes;
}

struct DecisionRun {
  WorkDir dir;
  Course c;
  DecisionRun(const Model& truth, const Model& start, const Control& ctl, int nquakes, double delay_scale,
              const char* exe = QV_EXE) {
    const std::vector<double> xy = {-200, -40, -20, 0, 20, 40, 200};
    RunFiles run(truth, start, Grid{xy, xy, {-5, 0, 5, 10, 15, 20, 25, 40}, false});
    auto st = network(false);
    for (auto& s : st) s.delay *= delay_scale;
    run.stations(st);
    run.write(dir, ctl, ring_of_quakes(nquakes), {}, {});
    EXPECT_EQ(dir.run(exe), 0) << dir.get(".stderr");
    c = course(dir);
  }
};

Control decision_controls() {
  Control c;
  c.nitmax = 6;
  c.hitct = 5;
  c.zmin = 0.0;
  c.rmsterm = 0.0001;
  return c;
}

// The weighted rms falls below rmsterm after the first step: the second pass decides to
// stop, the second step is still made and reported, and the run ends without another pass.
TEST(InversionRun, StopsByTheRmsRule) {
  Control ctl = decision_controls();
  ctl.vpdamp = 5;
  ctl.rmsterm = 0.03;
  DecisionRun r(Model{5.0, 0.06, 1.75}, Model{5.6, 0.0, 1.75}, ctl, 24, 0.0);
  ASSERT_EQ(r.c.wrms.size(), 2u) << r.dir.get("output.txt");
  EXPECT_GE(r.c.wrms[0], 0.03);
  EXPECT_LT(r.c.wrms[1], 0.03);
  EXPECT_EQ(r.c.passes, 2);
  EXPECT_EQ(r.c.steps, 2);
  EXPECT_EQ(r.c.backups, 0);
  for (double ratio : r.c.ratios) EXPECT_GT(ratio, 2.0);
  EXPECT_EQ(r.c.lines.back().substr(0, 25), " Computation finished at ");
}

// The first step does not lower the variance by the critical ratio: the step is halved,
// the pass located again, and the half step passes the test, so the run ends there.
TEST(InversionRun, OneBackUpThenTheRunEnds) {
  Control ctl = decision_controls();
  ctl.vpdamp = 1;
  DecisionRun r(Model{5.0, 0.06, 1.75}, Model{6.5, 0.0, 1.75}, ctl, 24, 0.0);
  ASSERT_EQ(r.c.ratios.size(), 2u) << r.dir.get("output.txt");
  EXPECT_LT(r.c.ratios[0], 1.4);
  EXPECT_GT(r.c.ratios[1], 1.4);
  EXPECT_EQ(r.c.backups, 1);
  EXPECT_EQ(r.c.steps, 1);
  EXPECT_EQ(r.c.passes, 3);
}

// Two back-ups of the first step take all of it back: the final model is the starting
// model and every station delay is back at 0, up to rounding; the run ends after the pass
// that follows the second back-up, whatever that pass's decision.
TEST(InversionRun, TwoBackUpsReturnToTheModelBeforeTheStep) {
  Control ctl = decision_controls();
  ctl.vpdamp = 1;
  ctl.dvpmx = 0.5;
  ctl.invdel = 1;
  ctl.kout = 2;
  std::string first;
  for (const char* exe : {QV_EXE, QV_EXE_B}) {
    DecisionRun r(Model{5.0, 0.06, 1.75}, Model{6.5, 0.0, 1.75}, ctl, 12, 0.05, exe);
    EXPECT_EQ(r.c.backups, 2) << r.dir.get("output.txt");
    EXPECT_EQ(r.c.steps, 1);
    EXPECT_EQ(r.c.passes, 4);
    const auto rows = final_p_model(r.dir, 7, 8);
    ASSERT_EQ(rows.size(), 56u);
    for (const auto& row : rows)
      for (double v : row) EXPECT_EQ(v, 6.5);
    // Station blocks: after the step, after the first and after the second back-up.
    std::vector<std::vector<double>> delays;
    for (std::size_t i = 0; i < r.c.lines.size(); ++i)
      if (r.c.lines[i] == " station  Pdelay Adjusted S-Pdelay Adjusted") {
        delays.emplace_back();
        for (std::size_t j = i + 1; j < r.c.lines.size() && r.c.lines[j].size() == 45; ++j)
          delays.back().push_back(std::stod(r.c.lines[j].substr(5, 10)));
      }
    ASSERT_EQ(delays.size(), 3u);
    double moved = 0;
    for (std::size_t s = 0; s < delays[0].size(); ++s) {
      moved = std::max(moved, std::fabs(delays[0][s]));
      EXPECT_NEAR(delays[1][s], delays[0][s] / 2, 1e-6);
      EXPECT_NEAR(delays[2][s], 0.0, 1e-6);
    }
    EXPECT_GT(moved, 1e-3);
    const std::string out = r.dir.get("velomod.out");
    if (first.empty())
      first = out.substr(out.find('\n'));
    else
      EXPECT_EQ(out.substr(out.find('\n')), first);
  }
}

// The inverting example of examples/invert: both programs write the same files, and the
// weighted rms falls at every step.
TEST(InversionRun, InvertingExample) {
  namespace fs = std::filesystem;
  std::vector<std::string> names[2];
  WorkDir dirs[2];
  const char* exes[2] = {QV_EXE, QV_EXE_B};
  for (int n = 0; n < 2; ++n) {
    for (const auto& e : fs::directory_iterator(fs::path(QV_SOURCE_DIR) / "examples" / "invert"))
      fs::copy_file(e.path(), dirs[n].path() / e.path().filename());
    ASSERT_EQ(dirs[n].run(exes[n]), 0) << dirs[n].get(".stderr");
    for (const auto& e : fs::directory_iterator(dirs[n].path())) names[n].push_back(e.path().filename().string());
    std::sort(names[n].begin(), names[n].end());
  }
  ASSERT_EQ(names[0], names[1]);
  for (const auto& f : names[0])
    EXPECT_EQ(testing_support::masked(dirs[0].get(f)), testing_support::masked(dirs[1].get(f))) << f;
  const Course c = course(dirs[0]);
  EXPECT_EQ(c.steps, 4);
  EXPECT_EQ(c.backups, 0);
  ASSERT_EQ(c.wrms.size(), 5u);
  for (std::size_t i = 1; i < c.wrms.size(); ++i) EXPECT_LT(c.wrms[i], c.wrms[i - 1]);
  EXPECT_LT(c.wrms.back(), 0.1 * c.wrms.front());
}

}  // namespace
