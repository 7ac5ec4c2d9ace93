// The shooting-angle files: names, exact round trip of every angle, when a sweep reads its
// file, and the failures of a missing or short file.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "raytrace/angle_files.h"
#include "shared/stop.h"
#include "shared/textio.h"
#include "../support/workdir.h"

namespace {

class AngleFiles : public ::testing::Test {
 protected:
  testing_support::WorkDir dir;
  testing_support::InDir in{dir.path()};
  void SetUp() override { reset(); }
  void TearDown() override { close_all_files(); }
  static void position(int ne, float x, float y, float z) {
    EVENTS.evxyz(1, ne) = x;
    EVENTS.evxyz(2, ne) = y;
    EVENTS.evxyz(3, ne) = z;
  }
};

// Written and read back, every value is the same float, from slot 1 to 100.
TEST_F(AngleFiles, RoundTripEveryAngleExactly) {
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> ang(-7.0f, 7.0f);
  float want[3 * MAXOBS];
  for (int i = 1; i <= MAXOBS; ++i) {
    PREPARE.tet(i) = want[3 * i - 3] = i % 10 == 0 ? NO_ANGLE : ang(gen);
    PREPARE.phi(i) = want[3 * i - 2] = i % 10 == 0 ? NO_ANGLE : (i == 3 ? 1.0e-40f : (i == 4 ? 3.0e38f : ang(gen)));
    PREPARE.angsta(i) = want[3 * i - 1] = float(i % 10 == 0 ? NO_ANGLE : 201 - i);
  }
  FINPARAX(600, MAXOBS);
  ASSERT_TRUE(dir.exists("angle.0600"));
  std::memset(static_cast<void*>(&PREPARE), 0, sizeof PREPARE);
  position(600, 1.5f, -2.5f, 7.25f);
  PREPARAX(600, MAXOBS, 1);
  for (int i = 1; i <= MAXOBS; ++i) {
    EXPECT_EQ(PREPARE.tet(i), want[3 * i - 3]) << i;
    EXPECT_EQ(PREPARE.phi(i), want[3 * i - 2]) << i;
    EXPECT_EQ(PREPARE.angsta(i), want[3 * i - 1]) << i;
  }
  EXPECT_EQ(PREPARE.srcx, 1.5f);
  EXPECT_EQ(PREPARE.srcy, -2.5f);
  EXPECT_EQ(PREPARE.srcz, 7.25f);
  // One record per reading slot.
  const auto lines = dir.lines("angle.0600");
  ASSERT_EQ(lines.size(), 100u);
  EXPECT_EQ(lines[9], " -0.999000000E+03 -0.999000000E+03 -0.999000000E+03");
}

// A fresh sweep clears the angles (not the stations) and reads nothing; a later sweep reads
// only the file this run wrote for the event, and only its first readings. An earlier
// run's file is read only with iterrai 2.
TEST_F(AngleFiles, WhichSweepsReadTheFile) {
  dir.put("angle.0012", " 1.0 2.0 3.0 4.0 5.0 6.0\n 7.0 8.0 9.0\n");
  PREPARE.tet(1) = PREPARE.phi(1) = PREPARE.angsta(1) = 0.5f;
  PREPARAX(12, 2, 0);
  EXPECT_EQ(PREPARE.tet(1), NO_ANGLE);
  EXPECT_EQ(PREPARE.phi(1), NO_ANGLE);
  EXPECT_EQ(PREPARE.angsta(1), 0.5f);
  // The first sweep of a shot asks for the file, but this run has not written it yet.
  PREPARAX(12, 2, 1);
  EXPECT_EQ(PREPARE.tet(1), NO_ANGLE);
  RAYDE.iterrai = 2;
  PREPARAX(12, 2, 0);
  EXPECT_EQ(PREPARE.tet(2), 4.0f);
  EXPECT_EQ(PREPARE.angsta(2), 6.0f);
  EXPECT_EQ(PREPARE.tet(3), 0.0f);  // beyond nobs: untouched
  // A file that ends its values with a slash leaves the other entries as the table holds
  // them, never as an earlier read of another event's file left them.
  dir.put("angle.0013", " 0.5 0.25 3.0 /\n");
  PREPARAX(13, 2, 0);
  EXPECT_EQ(PREPARE.tet(1), 0.5f);
  EXPECT_EQ(PREPARE.tet(2), NO_ANGLE);
  EXPECT_EQ(PREPARE.phi(2), NO_ANGLE);
  EXPECT_EQ(PREPARE.angsta(2), 6.0f);

  RAYDE.iterrai = 1;
  PREPARE.tet(1) = 0.25f;
  FINPARAX(12, 1);
  PREPARE.tet(1) = 0.0f;
  PREPARAX(12, 1, 1);
  EXPECT_EQ(PREPARE.tet(1), 0.25f);
}

// A file that must be read and does not exist, or holds too few values, ends the run with
// status 1 and a message naming the file.
TEST_F(AngleFiles, MissingOrShortFileStops) {
  RAYDE.iterrai = 2;
  // The sweep's read ends the run with status 1; the message on standard error.
  auto stop_message = [](int nobs) {
    testing::internal::CaptureStderr();
    try {
      PREPARAX(7, nobs, 0);
      ADD_FAILURE() << "no stop";
    } catch (const RunStop& s) {
      EXPECT_EQ(s.status, 1);
    }
    return testing::internal::GetCapturedStderr();
  };
  EXPECT_NE(stop_message(3).find("\"angle.0007\": missing: the file does not exist"), std::string::npos);
  dir.put("angle.0007", " 1.0 2.0 3.0\n 4.0 5.0\n");
  EXPECT_NE(stop_message(2).find("\"angle.0007\": end of file after line 2"), std::string::npos);
}

// The log records of a sweep at ides 2, and none below.
TEST_F(AngleFiles, LogRecords) {
  EVENTS.evlatd(3) = 40;
  EVENTS.evlatm(3) = 19.5f;
  EVENTS.evlond(3) = 120;
  EVENTS.evlonm(3) = 34.25f;
  EVENTS.kobs(3) = 2;
  position(3, 1.0f, 2.0f, 8.0f);
  RAYDE.ides = 1;
  PREPARAX(3, 2, 0);
  FINPARAX(3, 2);
  RAYDE.ides = 2;
  PREPARAX(3, 2, 0);
  FINPARAX(3, 2);
  close_all_files();
  const std::vector<std::string> want = {
      "  ::::::::::::::::::::::::::::::::",
      "  srce posi lat :           40        19.50000        2.000000",
      "            lon :          120        34.25000        1.000000",
      "              z :        8.000000",
      "  ne, kobs             3            2",
      "  event file for finparax",
      " angle.0003" + std::string(70, ' '),
      "  writing for             2  observations to file in finparax"};
  EXPECT_EQ(dir.lines("rkplog.txt"), want);
}

}  // namespace
