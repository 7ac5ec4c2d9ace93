// The ray-shooting control file: values, the listing echo, the synthetic-data switch and the
// refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/workdir.h"
#include "driver/input.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

using Lines = std::vector<std::string>;

namespace {

// Input5Run INPUT5 on a control file; returns the listing and the exit status of a stop (-1: none).
struct Input5Run {
  Lines listing;
  int status = -1;
};
// Runs INPUT5 once in its own work directory. With create false no RAYTRAC is written, which gives
// the missing-file case. A RunStop becomes the returned status; any other exception passes through
// and fails the test.
Input5Run input5(const std::string& raytrac, bool create = true) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  if (create) dir.put("RAYTRAC", raytrac);
  reset();
  Input5Run r;
  // Opened before INPUT5 so that the echo, or the message of a refusal, has a listing to go to.
  open_file("output.txt");
  try {
    INPUT5();
  } catch (const RunStop& s) {
    r.status = s.status;
  }
  // Reached after a normal return and after a caught stop alike; the listing is closed before it
  // is read back, so no buffered line is lost.
  close_all_files();
  r.listing = dir.lines("output.txt");
  return r;
}

// The eight lines that come before the echoed values of record 1.
Lines echo_head() { return {"", "", "", "  Control parameters for paraxial raytracing", "    read from file RAYTRAC:", "", "",
                            " iheter, epsob, epsca, ides, ampr, iterrai"}; }

TEST(ShootingControl, ValuesAndEcho) {
  // An iheter of 23 is kept as read while iheter1 becomes 3, which turns on the synthetic-data
  // line; the 12 of the next test goes into both unchanged.
  const Input5Run r = input5("23 0.01 0.04 1 0.5 2\n2.0 1.5 1.0\n");
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(HETER2.iheter, 23);
  EXPECT_EQ(HETER2.iheter1, 3);
  EXPECT_FLOAT_EQ(HETER2.epsob, 0.01f);
  EXPECT_FLOAT_EQ(HETER2.epsca, 0.04f);
  EXPECT_EQ(RAYDE.ides, 1);
  EXPECT_FLOAT_EQ(RAYDE.ampr, 0.5f);
  EXPECT_EQ(RAYDE.iterrai, 2);
  EXPECT_FLOAT_EQ(RTBLD.dxrt, 2.0f);
  EXPECT_FLOAT_EQ(RTBLD.dyrt, 1.5f);
  EXPECT_FLOAT_EQ(RTBLD.dzrt, 1.0f);
  Lines want = echo_head();
  // The six values fill more than 80 columns: two records.
  for (const char* l : {"           23   0.1000000E-01   0.4000000E-01            1       0.5000000", "            2",
                        " iheter1 = 3: calculate synthetic data in this run", " dxrt, dyrt, dzrt ",
                        "        2.000000        1.500000        1.000000"})
    want.push_back(l);
  // Whole-listing equality: blank lines, column padding and record breaks all count.
  EXPECT_EQ(r.listing, want);
}

TEST(ShootingControl, OrdinaryLimitAndARecordOverTwoLines) {
  // Record 1 spread over two lines; record 2 starts on the next line, whatever the rest holds.
  const Input5Run r = input5("12, 0.01, 0.04,\n 0 0.5 1 99\n1 1 1\n");
  EXPECT_EQ(r.status, -1);
  EXPECT_EQ(HETER2.iheter, 12);
  EXPECT_EQ(HETER2.iheter1, 12);
  EXPECT_EQ(RAYDE.iterrai, 1);
  EXPECT_FLOAT_EQ(RTBLD.dxrt, 1.0f);
  // Eight heading lines, two for the six values, then the spacing title at index 10 and its
  // values; the synthetic-data line would make 13.
  ASSERT_EQ(r.listing.size(), 12u);  // no synthetic-data line
  EXPECT_EQ(r.listing[10], " dxrt, dyrt, dzrt ");
}

TEST(ShootingControl, RefusedFiles) {
  struct Case {
    const char* what;
    const char* text;
    bool create;
    int status;
    const char* last;  // last listing line, when the run stops with a message there
  };
  // Files that cannot be read to the end give status 1; values that are read but out of range give
  // STATUS_STOPPED with a message. 0 and 51 lie just outside the iheter limits, while the last
  // case uses 50, which is accepted, so the run gets as far as record 2.
  for (const Case& c : {Case{"missing file", "", false, 1, nullptr},
                        Case{"five values", "10 0.01 0.04 1 0.5\n", true, 1, nullptr},
                        Case{"no second record", "10 0.01 0.04 1 0.5 1\n", true, 1, nullptr},
                        Case{"not a number", "10 0.01 x 1 0.5 1\n1 1 1\n", true, 1, nullptr},
                        Case{"no iteration", "0 0.01 0.04 1 0.5 1\n1 1 1\n", true, STATUS_STOPPED,
                             " RAYTRAC record 1: iheter must lie in 1..50, read            0"},
                        Case{"beyond the angle histories", "51 0.01 0.04 1 0.5 1\n1 1 1\n", true, STATUS_STOPPED,
                             " RAYTRAC record 1: iheter must lie in 1..50, read           51"},
                        Case{"zero step", "10 0.01 0.04 1 0 1\n1 1 1\n", true, STATUS_STOPPED,
                             " RAYTRAC record 1: ampr must be above 0"},
                        Case{"zero spacing", "50 0.01 0.04 1 0.5 1\n1 0 1\n", true, STATUS_STOPPED,
                             " RAYTRAC record 2: dxrt, dyrt, dzrt must be above 0"}}) {
    const Input5Run r = input5(c.text, c.create);
    EXPECT_EQ(r.status, c.status) << c.what;
    if (c.last) {
      // back() on an empty vector is undefined, so an empty listing ends the test here, leaving
      // later cases unrun.
      ASSERT_FALSE(r.listing.empty()) << c.what;
      EXPECT_EQ(r.listing.back(), c.last) << c.what;
    }
  }
}

}  // namespace
