// Residual tables of the hand-worked event: the compact table in "output.txt", the
// per-reading lines in "residuals.txt" while it is open, and the title of shots.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/workdir.h"
#include "hand_worked_event.h"
#include "reporting/reports.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

class ResidualTables : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    hand_worked::setup(1);
  }
  testing_support::WorkDir dir;
  testing_support::InDir in{dir.path()};
};

// Title: the origin seconds as held (-0.75), not normalised. Per reading: ttobs is the
// arrival less the origin seconds for P (1.25 + 0.75 = 2.00) and the S-P time itself
// (0.50), ttcal = ttobs - residual (2.00 - 0.25 = 1.75; 0.50 + 0.25 = 0.75).
const std::string TITLE = "0 residuals and weights(parsep) for event=   1   990415 07 3 -0.75  mag 1.15";
const std::string R[9] = {
    " AB01IPU0 1.25  0.250  2.00", " AB01ES 1 0.75 -0.250  0.50", " AB02EP 2 1.00  0.500  7.25",
    " AB03IPD1 0.50 -0.750  4.75", " AB04 P 0 1.50  0.000 11.00", " AB04 S 3 0.00  0.750  2.25",
    " AB05IPU0 1.00 -0.500 12.75", " AB06EPD2 1.25  1.250  8.25", " AB07IP 4 0.75  0.250  3.75"};
const char* const DELTA[9] = {" 12.50", "  3.50", " 40.00", " 25.50", "  8.00", "  8.00", " 61.50", " 33.00", " 17.50"};
const char* const TTCAL[9] = {"  1.75", "  0.75", "  6.75", "  5.50", " 11.00", "  1.50", " 13.25", "  7.00", "  3.50"};
const char* const STATION[9] = {"  -50.00   -5.00   -0.50", "  -50.00   -5.00   -0.50", "  -20.00   25.00   -1.00",
                                "  -80.00  -30.00    0.00", "  -65.00   -2.00   -0.25", "  -65.00   -2.00   -0.25",
                                "    0.00   10.00   -1.50", "  -90.00   15.00   -0.75", "  -45.00  -20.00    0.00"};
const std::string EVENT_XYZ = "  -61.50  -10.25   -1.25";

// Four readings a line; the short last line ends with the blank that opens the next group.
TEST_F(ResidualTables, HandWorkedEventWithResidualsFile) {
  open_file("residuals.txt");
  OUTRES(1);
  close_all_files();
  std::string heading = " ";
  for (int i = 0; i < 4; ++i) heading += "sta  ph  wt  res:O-C ttobs delta ";
  auto entry = [&](int i) { return R[i] + DELTA[i]; };
  EXPECT_EQ(dir.lines("output.txt"),
            (std::vector<std::string>{TITLE, heading, entry(0) + entry(1) + entry(2) + entry(3),
                                      entry(4) + entry(5) + entry(6) + entry(7), entry(8) + " ", "", ""}));
  std::vector<std::string> expected = {
      TITLE, " sta  ph  wt  res:O-C ttobs ttcal  delta    x ev    y ev    z ev    x st    y st    z st"};
  for (int i = 0; i < 9; ++i) expected.push_back(R[i] + TTCAL[i] + " " + DELTA[i] + EVENT_XYZ + STATION[i]);
  EXPECT_EQ(dir.lines("residuals.txt"), expected);
}

// Without "residuals.txt" open (kout2 of 2 or more) only "output.txt" gets the table, and
// the file is not created; a shot's table names the shot weighting; every call adds a
// complete table.
TEST_F(ResidualTables, ListingAloneAndShotTitle) {
  CONTRL.neqs = 0;
  CONTRL.nbls = 0;  // slot 1 is now a shot
  OUTRES(1);
  OUTRES(1);
  close_all_files();
  EXPECT_FALSE(dir.exists("residuals.txt"));
  const auto out = dir.lines("output.txt");
  ASSERT_EQ(out.size(), 14u);
  EXPECT_EQ(out[0], "0 residuals and weights(medder) for event=   1   990415 07 3 -0.75  mag 1.15");
  EXPECT_EQ(out[7], out[0]);
}

// An event without readings: the table's one write still opens its first group, so the
// line under the heading holds the group's leading blank.
TEST_F(ResidualTables, EventWithoutReadings) {
  EVENTS.kobs(1) = 0;
  OUTRES(1);
  close_all_files();
  std::string heading = " ";
  for (int i = 0; i < 4; ++i) heading += "sta  ph  wt  res:O-C ttobs delta ";
  EXPECT_EQ(dir.lines("output.txt"), (std::vector<std::string>{TITLE, heading, " ", "", ""}));
}

}  // namespace
