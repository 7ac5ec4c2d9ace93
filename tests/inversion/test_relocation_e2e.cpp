// Location-only runs of the built programs: arrival times computed in closed form from
// known hypocentres, trial locations moved by a few kilometres, relocate to the known
// hypocentres; blasts recover their origin times and stay put; both programs write the
// same files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/relocation_run.h"

namespace {

using namespace reloc_run;

struct E2E {
  const char* what;
  Model model;
  int sp;
  double tol;
};

// Cases print as their names in test listings.
void PrintTo(const E2E& c, std::ostream* os) { *os << c.what; }

class RelocationRun : public ::testing::TestWithParam<E2E> {};

TEST_P(RelocationRun, EventsReturnToTheirHypocentres) {
  const E2E c = GetParam();
  const std::vector<Quake> quakes = {{{3.0, -4.0, 12.0, 5.0}, {3.5, 3.0, -4.0}, -1.0},
                                     {{-12.0, 9.0, 21.0, 30.5}, {3.0, -3.0, -4.0}, 1.0},
                                     {{20.0, 15.0, 6.0, 45.25}, {-2.5, -2.0, 3.0}, 0.5}};
  const std::vector<Quake> blasts = {{{-6.0, -10.0, 0.0, 12.0}, {0, 0, 0}, 1.5}};
  std::string first;
  for (const char* exe : {QV_EXE, QV_EXE_B}) {
    testing_support::WorkDir dir;
    RunFiles run(c.model);
    run.write(dir, quakes, blasts, c.sp);
    ASSERT_EQ(dir.run(exe), 0) << dir.get(".stderr");
    const auto r = results(dir);
    ASSERT_EQ(r.size(), quakes.size() + blasts.size()) << dir.get("output.txt");
    for (std::size_t i = 0; i < quakes.size(); ++i) {
      const double* t = quakes[i].truth;
      EXPECT_EQ(r[i].ne, int(i + 1));
      const double miss = std::sqrt(std::pow(r[i].x - t[0], 2) + std::pow(r[i].y - t[1], 2) + std::pow(r[i].z - t[2], 2));
      EXPECT_LT(miss, c.tol) << c.what << " earthquake " << i + 1 << ": " << r[i].x << " " << r[i].y << " " << r[i].z;
      EXPECT_NEAR(r[i].sec, t[3], c.tol / 5) << c.what << " earthquake " << i + 1;
    }
    const Located& b = r.back();
    EXPECT_NEAR(b.x, run.blast_xy_[0].first, 0.006);
    EXPECT_NEAR(b.y, run.blast_xy_[0].second, 0.006);
    EXPECT_EQ(b.z, 0.0);
    EXPECT_NEAR(b.sec, 12.0, 0.02) << c.what << " blast";
    const std::string out = testing_support::masked(dir.get("output.txt"));
    if (first.empty())
      first = out;
    else
      EXPECT_EQ(out, first) << "the two programs differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RelocationRun,
                         ::testing::Values(E2E{"uniform", {6.0, 0.0}, 0, 0.05}, E2E{"uniform, S-P", {6.0, 0.0}, 3, 0.05},
                                           E2E{"gradient", {5.0, 0.04}, 0, 0.3},
                                           E2E{"gradient, S-P", {5.0, 0.04}, 3, 0.3}),
                         [](const auto& info) { return reloc_test::test_name(info.param.what); });

// The forward step after location (kout3 1): one "pseudo.txt" line per event with its
// relocated origin seconds, and a ray-path file per event whose point lines run from the
// relocated source to the station.
TEST(RelocationRunFiles, ForwardStepWritesEventLinesAndRayPaths) {
  const std::vector<Quake> quakes = {{{3.0, -4.0, 12.0, 5.0}, {3.5, 3.0, -4.0}, -1.0}};
  const std::vector<Quake> blasts = {{{-6.0, -10.0, 0.0, 12.0}, {0, 0, 0}, 1.5}};
  testing_support::WorkDir dir;
  RunFiles run(Model{6.0, 0.0});
  run.write(dir, quakes, blasts, 3, 1);
  ASSERT_EQ(dir.run(QV_EXE), 0) << dir.get(".stderr");
  const auto pseudo = dir.lines("pseudo.txt");
  ASSERT_EQ(pseudo.size(), 2u) << dir.get("pseudo.txt");
  EXPECT_TRUE(std::regex_match(pseudo[0], std::regex(R"( \*\*   1 9906 7 1123  5\.00 40n19\.\d\d 120w 34\.\d\d)")))
      << pseudo[0];
  EXPECT_TRUE(std::regex_match(pseudo[1], std::regex(R"( \*\*   2 9906 7 1123 12\.00 40n\d\d\.\d\d 120w \d\d\.\d\d)")))
      << pseudo[1];
  for (const char* f : {"ev001.rp", "ev002.rp"}) {
    ASSERT_TRUE(dir.exists(f)) << f;
    const auto l = dir.lines(f);
    ASSERT_GT(l.size(), 3u + 12 * 5);
    EXPECT_EQ(l[0].substr(0, 15), "RAYPATH POINTS:");
    EXPECT_EQ(l[3].substr(0, 17), std::string(" ev=   ") + f[4] + " obs=   1");
    // Reading 3 is S-P: listed with "S" and the ray of its P leg.
    int sp_lines = 0;
    for (const auto& x : l)
      if (x.rfind("ST03S", 0) == 0) ++sp_lines;
    EXPECT_EQ(sp_lines, 1);
  }
  // The first point of event 1's first ray is its relocated hypocentre (z, x, y, -z).
  const auto l = dir.lines("ev001.rp");
  const double z = std::stod(l[6].substr(37, 10)), x = std::stod(l[6].substr(47, 10)), y = std::stod(l[6].substr(57, 10));
  EXPECT_NEAR(x, 3.0, 0.05);
  EXPECT_NEAR(y, -4.0, 0.05);
  EXPECT_NEAR(z, 12.0, 0.05);
}

}  // namespace
