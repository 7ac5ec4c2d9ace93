// Location-only runs with ray shooting (i3d 4): closed-form arrival times relocate to their
// hypocentres as well as with arcs and bending, both programs write the same files, a
// station outside the shooting grid falls back, and the angle files carry the angles from
// one run to the next.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "../support/relocation_run.h"

namespace {

using namespace reloc_run;
using testing_support::WorkDir;

const std::vector<Quake> QUAKES = {{{3.0, -4.0, 12.0, 5.0}, {3.5, 3.0, -4.0}, -1.0},
                                   {{-12.0, 9.0, 21.0, 30.5}, {3.0, -3.0, -4.0}, 1.0},
                                   {{20.0, 15.0, 6.0, 45.25}, {-2.5, -2.0, 3.0}, 0.5}};
const std::vector<Quake> BLASTS = {{{-6.0, -10.0, 0.0, 12.0}, {0, 0, 0}, 1.5}};

// Search limits, log level, integration step, start mode; grid spacings of 2 km.
std::string raytrac(int ides, int iterrai) {
  return "20 0.0001 0.01 " + std::to_string(ides) + " 0.5 " + std::to_string(iterrai) + "\n2.0 2.0 2.0\n";
}

double miss(const Located& r, const double* t) {
  return std::sqrt(std::pow(r.x - t[0], 2) + std::pow(r.y - t[1], 2) + std::pow(r.z - t[2], 2));
}

// Every file of a directory, time stamps aside.
std::vector<std::pair<std::string, std::string>> all_files(const WorkDir& d) {
  std::vector<std::pair<std::string, std::string>> out;
  for (const auto& e : std::filesystem::directory_iterator(d.path())) {
    const std::string n = e.path().filename().string();
    out.push_back({n, testing_support::masked(d.get(n))});
  }
  std::sort(out.begin(), out.end());
  return out;
}

struct Case {
  const char* what;
  Model model;
  int sp;
  double tol;
};

class ShootingRelocation : public ::testing::TestWithParam<Case> {};

// The same data located with i3d 2 and with i3d 4 (by both programs).
TEST_P(ShootingRelocation, RelocatesAsWellAsBending) {
  const Case c = GetParam();
  std::vector<Located> bent;
  {
    WorkDir dir;
    RunFiles run(c.model);
    run.write(dir, QUAKES, BLASTS, c.sp);
    ASSERT_EQ(dir.run(QV_EXE), 0) << dir.get(".stderr");
    bent = results(dir);
    ASSERT_EQ(bent.size(), 4u);
  }
  std::vector<std::pair<std::string, std::string>> first;
  for (const char* exe : {QV_EXE, QV_EXE_B}) {
    WorkDir dir;
    RunFiles run(c.model);
    run.i3d = 4;
    run.write(dir, QUAKES, BLASTS, c.sp, 1);
    dir.put("RAYTRAC", raytrac(2, 1));
    ASSERT_EQ(dir.run(exe), 0) << dir.get(".stderr");
    const auto r = results(dir);
    ASSERT_EQ(r.size(), 4u) << dir.get("output.txt");
    for (std::size_t i = 0; i < QUAKES.size(); ++i) {
      const double m = miss(r[i], QUAKES[i].truth), mb = miss(bent[i], QUAKES[i].truth);
      // The tolerance the same data meets with bending.
      ASSERT_LT(mb, c.tol) << c.what << " earthquake " << i + 1;
      EXPECT_LT(m, c.tol) << c.what << " earthquake " << i + 1 << ": shooting " << m << ", bending " << mb;
      EXPECT_NEAR(r[i].sec, QUAKES[i].truth[3], c.tol / 5) << c.what << " earthquake " << i + 1;
    }
    EXPECT_NEAR(r[3].sec, 12.0, 0.02) << c.what << " blast";
    for (const char* f : {"angle.0001", "angle.0002", "angle.0003", "angle.0004"}) EXPECT_TRUE(dir.exists(f)) << f;
    const auto files = all_files(dir);
    if (first.empty())
      first = files;
    else
      EXPECT_EQ(files, first) << "the two programs differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ShootingRelocation,
                         ::testing::Values(Case{"uniform", {6.0, 0.0}, 0, 0.05}, Case{"uniform, S-P", {6.0, 0.0}, 3, 0.05},
                                           Case{"gradient", {5.0, 0.04}, 0, 0.3},
                                           Case{"gradient, S-P", {5.0, 0.04}, 3, 0.3}),
                         [](const auto& info) { return reloc_test::test_name(info.param.what); });

// A station beyond the shooting grid (which ends about 4 km inside the velocity grid):
// every ray to it falls back to arcs and bending and is listed; the run goes on.
TEST(ShootingRun, StationOutsideGridFallsBack) {
  WorkDir dir;
  RunFiles run(Model{6.0, 0.0});
  run.i3d = 4;
  run.extra_stations = {{"FAR1", 76, 0, 0.0}};
  run.write(dir, QUAKES, {}, 0);
  dir.put("RAYTRAC", raytrac(0, 1));
  ASSERT_EQ(dir.run(QV_EXE), 0) << dir.get(".stderr");
  const auto r = results(dir);
  ASSERT_EQ(r.size(), 3u);
  for (std::size_t i = 0; i < r.size(); ++i) EXPECT_LT(miss(r[i], QUAKES[i].truth), 0.05) << i + 1;
  const std::regex fallback(
      R"(event     ([123])( +-?\d+\.\d{3}){3}  stn FAR1   +7\d\.\d{3}   +-?\d\.\d{3}    0\.000 +\d+\.\d{3})");
  int listed[4] = {0, 0, 0, 0}, others = 0;
  for (const auto& l : dir.lines("rkpfail.txt")) {
    std::smatch m;
    if (std::regex_match(l, m, fallback))
      ++listed[std::stoi(m[1])];
    else if (l.rfind("event", 0) == 0)
      ++others;
  }
  EXPECT_EQ(others, 0);
  for (int ne = 1; ne <= 3; ++ne) EXPECT_GE(listed[ne], 2) << "event " << ne;  // every location iteration
}

// A fresh run with shots needs no angle files; a second run with iterrai 2 starts every
// sweep, the first included, from the first run's angles: its f19 records show an
// arc-and-bending time only for the readings that fell back. Without the files it says
// which one is missing.
TEST(ShootingRun, SecondRunReadsTheFirstRunsAngleFiles) {
  WorkDir dir;
  RunFiles run(Model{5.0, 0.04});
  run.i3d = 4;
  run.shots = {{{8.0, 3.0, 1.0, 20.0}, {0, 0, 0}, 0.0}};
  run.write(dir, QUAKES, {}, 3, 1);
  dir.put("RAYTRAC", raytrac(0, 1));
  ASSERT_EQ(dir.run(QV_EXE), 0) << dir.get(".stderr");
  ASSERT_TRUE(dir.exists("angle.0004"));
  // f19 records without and with an arc-and-bending time (columns 19 to 26).
  auto art_columns = [&] {
    int none = 0, some = 0;
    for (const auto& l : dir.lines("f19.txt")) {
      if (l.find("distance") != std::string::npos) continue;  // the heading
      if (l.substr(18, 8) == "-99.9990")
        ++none;
      else
        ++some;
    }
    return std::pair<int, int>{none, some};
  };
  auto fallbacks = [&] {
    int n = 0;
    for (const auto& l : dir.lines("rkpfail.txt")) n += l.rfind("event", 0) == 0;
    return n;
  };
  const auto first = art_columns();
  EXPECT_GE(first.second, 12 * 3 + fallbacks());  // the earthquakes' first sweeps start from arcs

  dir.put("RAYTRAC", raytrac(0, 2));
  ASSERT_EQ(dir.run(QV_EXE), 0) << dir.get(".stderr");
  const auto second = art_columns();
  EXPECT_EQ(second.second, fallbacks());
  EXPECT_GT(second.first, 12 * 4);
  const auto loc2 = results(dir);
  ASSERT_EQ(loc2.size(), 3u);
  for (std::size_t i = 0; i < loc2.size(); ++i) EXPECT_LT(miss(loc2[i], QUAKES[i].truth), 0.3) << i + 1;

  WorkDir fresh;
  run.write(fresh, QUAKES, {}, 3, 1);
  fresh.put("RAYTRAC", raytrac(0, 2));
  EXPECT_EQ(fresh.run(QV_EXE), 1);
  EXPECT_NE(fresh.get(".stderr").find("\"angle.0001\": missing: the file does not exist"), std::string::npos)
      << fresh.get(".stderr");
}

}  // namespace
