// The per-event summary line: the hand-worked event field by field, the integer coding
// of single fields, and the header that precedes slot 1.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <regex>
#include <string>

#include "../support/workdir.h"
#include "hand_worked_event.h"
#include "reporting/reports.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

const float SER[3] = {1.239f, 0.5f, 0.25f};
const int AXAZ[3] = {45, 315, 200}, AXDIP[3] = {10, 5, 80};

class SummaryLine : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    hand_worked::setup(1);
    hand_worked::setup(2);
  }
  // The lines of "summary.txt" written by one call for slot ne.
  std::vector<std::string> written(int ne, const float* ser = SER, float erh = 1.236f, float erz = 0.995f) {
    rewind_file("summary.txt");
    OUT(ne, 3, 8, ser, AXAZ, AXDIP, erh, erz);
    close_file("summary.txt");
    return dir.lines("summary.txt");
  }
  testing_support::WorkDir dir;
  testing_support::InDir in{dir.path()};
};

// Every field of the hand-worked event (hand_worked_event.h), worked out from the coding
// rules: rounded(v, f) = integer part of float(v*f + 0.5), truncated(v, f) = integer part
// of v*f, both toward zero.
TEST_F(SummaryLine, HandWorkedEvent) {
  const auto lines = written(1);
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(std::regex_match(
      lines[0], std::regex(R"( iteration step=  3  computed \d\d-[A-Z][a-z]{2}-\d{4} \d\d:\d\d:\d\d hyp error ellipse)")))
      << lines[0];
  EXPECT_EQ(lines[1], " Date HrMn Sec   Lat    Long DepthMgNwr       RmsAz1D1Ser1Az2D2Ser2Mg   Ser3     Erh Erz");
  const std::string expected = std::string("9904") + "15" + "07"  // date, day and hour as read
                               + " 2" + "5925"  // minute 3, second -0.75 -> minute 2, second 59.25
                               + " 0" + "n" + "-512"  // 0 deg, -5.125 min: -512.5 + 0.5 = -512
                               + " -1" + "w" + "-149"  // -1 deg, -1.5 min: -150 + 0.5 = -149.5 -> -149
                               + " -124"  // depth -1.25 km: -125 + 0.5 = -124.5 -> -124
                               + "12"     // magnitude 1.15 (1.14999998 in single): 11.9999998 rounds to 12 in single
                               + "  8" + "   "  // readings with weight
                               + "  4"  // nearest reading 3.5 km (the S-P reading 2): 3.5 + 0.5 = 4
                               + "  14"  // rms 0.135 (0.135000005): 13.5000005 + 0.5 -> 14
                               + " 45" + "10" + " 123"  // axis 1; semi-axis 1.239 (1.23899996) truncated: 123
                               + "315" + " 5" + "  50"  // axis 2; 0.5 km
                               + "12" + "   " + "  25"  // magnitude again; third semi-axis 0.25 km
                               + "    " + " 124"  // erh 1.236 (1.23599994): 123.599994 + 0.5 -> 124
                               + " 100"  // erz 0.995 (0.995000005): 99.5000005 + 0.5 -> 100
                               + "  " + "  1" + "  1";  // nint(11.4999998) = 11; 11 * 0.1 + 0.5 -> 1
  EXPECT_EQ(lines[2], expected);
  EXPECT_EQ(lines[2].size(), 96u);
  // Any other slot writes the line alone; nothing of the event was changed.
  const auto other = written(2);
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(other[0], expected);
  EXPECT_EQ(EVENTS.evsec(2), -0.75f);
  EXPECT_EQ(EVENTS.evmin(2), 3);
}

// Single fields, each from a change to the hand-worked event (columns 1-based, inclusive).
TEST_F(SummaryLine, IntegerCodedFields) {
  struct Case {
    const char* what;
    std::function<void()> change;
    int from, to;
    const char* text;
  };
  EVENTS_t& ev = EVENTS;
  const Case cases[] = {
      {"minute 5, second -0.50", [&] { ev.evmin(2) = 5, ev.evsec(2) = -0.5f; }, 9, 14, " 45950"},
      {"second 125.00", [&] { ev.evmin(2) = 5, ev.evsec(2) = 125.0f; }, 9, 14, " 7 500"},
      {"minute 0, second -0.50", [&] { ev.evmin(2) = 0, ev.evsec(2) = -0.5f; }, 7, 14, "07-15950"},
      {"second 59.995 rounds to 6000", [&] { ev.evmin(2) = 5, ev.evsec(2) = 59.995f; }, 9, 14, " 56000"},
      {"second 60.00", [&] { ev.evmin(2) = 59, ev.evsec(2) = 60.0f; }, 9, 14, "60   0"},
      // 30 minutes south: -2999 hundredths do not fit the field.
      {"latitude 0 deg -30.00 min", [&] { ev.evxyz(2, 2) = -35.125f; }, 15, 21, " 0n****"},
      {"magnitude 2.46", [&] { ev.evmag(2) = 2.46f; }, 35, 36, "25"},
      {"magnitude 2.46, second copy", [&] { ev.evmag(2) = 2.46f; }, 68, 69, "25"},
      {"magnitude 2.46, whole", [&] { ev.evmag(2) = 2.46f; }, 91, 96, "  3  3"},
      {"magnitude 2.44", [&] { ev.evmag(2) = 2.44f; }, 35, 36, "24"},
      {"magnitude 2.44, whole", [&] { ev.evmag(2) = 2.44f; }, 91, 96, "  2  2"},
      {"magnitude 2.5, whole rounds up", [&] { ev.evmag(2) = 2.5f; }, 91, 96, "  3  3"},
      {"magnitude 9999 caps the whole", [&] { ev.evmag(2) = 9999.0f; }, 91, 96, "999999"},
      {"nearest reading 0.4 km", [&] { HYPINV.delta(2, 2) = 0.4f; }, 43, 45, "  0"},
      {"nearest reading 999.5 km", [&] { for (int j = 1; j <= 9; ++j) HYPINV.delta(j, 2) = 999.5f; }, 43, 45, "999"},
      {"depth 1000 km", [&] { ev.evxyz(3, 2) = 1000.0f; }, 30, 34, "*****"},
      {"rms 0.005", [&] { ev.evrmsw(2) = 0.005f; }, 46, 49, "   1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    hand_worked::setup(2);
    c.change();
    const auto lines = written(2);
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].substr(c.from - 1, c.to - c.from + 1), c.text) << lines[0];
  }
}

// Semi-axes are truncated, errors rounded; an ellipse the location could not form at all
// prints the location's cap of 99 km, never NaN; 100 km or more overflows.
TEST_F(SummaryLine, EllipseFields) {
  const float nan = std::nanf("");
  {
    const float ser[3] = {nan, 99.0f, 0.0f};
    const auto l = written(2, ser, nan, 99.0f);
    EXPECT_EQ(l.at(0).substr(49, 40), " 45109900315 5990012      0    99009900 ") << l[0];
  }
  {
    const float ser[3] = {100.0f, 1.239f, 1.236f};
    const auto l = written(2, ser, 1.236f, 1.239f);
    EXPECT_EQ(l.at(0).substr(49, 40), " 4510****315 5 12312    123     124 124 ") << l[0];
  }
}

}  // namespace
