#include <gtest/gtest.h>

#include "../support/workdir.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "shared/stop.h"
#include "shared/textio.h"
#include "test_approx_fixture.h"

using namespace rt_test;
using testing_support::InDir;
using testing_support::WorkDir;

namespace {
class TracerRecords : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    typical_controls();
  }
  WorkDir dir;
};
}  // namespace

// The sweep-limit note goes to "pseudo.txt" when the limit of the reading's distance is
// reached; the comparison line to "f19.txt" for every bent reading.
TEST_F(TracerRecords, SweepLimitNoteAndComparisonLine) {
  make_grid(nodes(-40, 140, 10), nodes(-80, 80, 10), nodes(-10, 80, 10),
            [](double, double, double z) { return 4.0 + 0.05 * z; });
  CONTRL.kout3 = 1;
  CONTRL.nitpb(1) = 5;
  CONTRL.nitpb(2) = 0;
  OBSERV.iobsta(3, 2) = 1;
  OBSERV.stn(1).set("AB1");
  const float s[3] = {60, 0, 0};
  for (int a = 1; a <= 3; ++a) OBSERV.stxyz(a, 1) = s[a - 1];
  float far_tt, near_tt, far_art;
  {
    InDir in(dir.path());
    HYPINV.delta(3, 2) = 60.0f;  // beyond dwnear: no sweep allowed
    PATH(2, 3, 0, 0, 10, far_tt);
    int kc = 0, kd = 0;
    RAYWEB(4, 0, 0, 0, 10, s[0], s[1], s[2], far_art, 0, kc, kd);
    HYPINV.delta(3, 2) = 20.0f;  // near: converges within its limit
    PATH(2, 3, 0, 0, 10, near_tt);
    close_all_files();
  }
  EXPECT_EQ(dir.lines("pseudo.txt"),
            std::vector<std::string>{" Minima: no=   3  AB1 , used maximum number PB iter.: j=  0, nitpb=  0"});
  const auto f19 = dir.lines("f19.txt");
  ASSERT_EQ(f19.size(), 2u);
  // Arc time, bent time (here the arc path's mean-slowness time), and their difference.
  EXPECT_EQ(f19[0], "   2 AB1   60.00 14.0473 14.0473  0.0000");
  EXPECT_LT(far_art, far_tt);
  EXPECT_EQ(f19[1].substr(0, 16), "   2 AB1   20.00");
  EXPECT_LT(near_tt, far_tt);
}

// A velocity of zero or less on a path stops the run with the segment in "output.txt".
TEST_F(TracerRecords, VelocityNotAboveZeroStopsTheRun) {
  make_grid(nodes(-10, 10, 5), nodes(-10, 10, 5), nodes(0, 10, 5), [](double, double, double z) { return z - 1.0; });
  CONTRL.scale1 = 5.0f;  // one segment
  float tt;
  int kc = 0, kd = 0;
  {
    InDir in(dir.path());
    try {
      RAYWEB(1, 0, 0, 0, 2, 0.5f, 0, 0, tt, 0, kc, kd);
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& s) {
      EXPECT_EQ(s.status, STATUS_STOPPED);
    }
    close_all_files();
  }
  EXPECT_EQ(dir.lines("output.txt"), (std::vector<std::string>{" **** ERROR IN TTIME ****, velocity le 0.0",
                                                                 "    np   vpt(np)   np1   vpt(np1)",
                                                                 "     1      1.00    2     -1.00"}));
}

// Control values the arc search cannot use are refused, naming the control file.
TEST_F(TracerRecords, UnusableArcControlsAreRefused) {
  make_grid(nodes(-10, 10, 5), nodes(-10, 10, 5), nodes(0, 10, 5), [](double, double, double) { return 5.0; });
  struct Bad {
    int ndip, iskip;
    float scale1, scale2;
  };
  const Bad bad[] = {{7, 0, 1, 1}, {10, 0, 1, 1}, {0, 0, 1, 1}, {9, -1, 1, 1}, {9, 0, 0, 1}, {9, 0, 1, 0}};
  for (const Bad& b : bad) {
    CONTRL.ndip = b.ndip;
    CONTRL.iskip = b.iskip;
    CONTRL.scale1 = b.scale1;
    CONTRL.scale2 = b.scale2;
    float tt;
    int kc = 0, kd = 0;
    try {
      RAYWEB(1, 0, 0, 0, 2, 8, 0, 0, tt, 0, kc, kd);
      ADD_FAILURE() << b.ndip << " " << b.iskip << " " << b.scale1 << " " << b.scale2;
    } catch (const RunStop& s) {
      EXPECT_EQ(s.status, 1);
    }
  }
}
