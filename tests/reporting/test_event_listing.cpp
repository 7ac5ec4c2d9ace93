// The event listing: the hand-worked event line by line, the location weights of a
// location-only run, and azimuths and take-off angles against closed-form rays.
#include <gtest/gtest.h>

#include <cmath>
#include <regex>
#include <string>
#include <vector>

#include "../inversion/relocation_fixture.h"
#include "../support/workdir.h"
#include "hand_worked_event.h"
#include "inversion/location.h"
#include "inversion/reset.h"
#include "reporting/reports.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

class EventListing : public ::testing::Test {
 protected:
  void SetUp() override { reset(); }
  std::vector<std::string> listed(int ne) {
    rewind_file("hypo71list.txt");
    OUTLIS(ne);
    close_file("hypo71list.txt");
    return dir.lines("hypo71list.txt");
  }
  testing_support::WorkDir dir;
  testing_support::InDir in{dir.path()};
};

// The event line prints the origin seconds as held (-0.75); 5.125 minutes south and
// 1 degree 1.5 minutes east as absolute values under "S" and "E" (5.125 is a tie in
// binary and prints 5.12, to even); NO counts all 9 readings. Reading lines: P only;
// azimuth 0.49 -> 0, 359.5 -> 360, take-off 45.5 -> 46, 90.5 -> 91, 135.49 -> 135 (nearest,
// halves away from zero); PSEC the arrival as read, TPOBS arrival + 0.75.
TEST_F(EventListing, HandWorkedEvent) {
  hand_worked::setup(1);
  const auto l = listed(1);
  const std::vector<std::string> expected = {
      "  DATE    ORIGIN   LATITUDE LONGITUDE  DEPTH    MAG NO           RMS",
      " 990415 07 3 -0.75  0S 5.12   1E 1.50  -1.25   1.15  9          0.14",
      "",
      "  STN  DIST  AZ TOA PRMK HRMN  PSEC TPOBS              PRES  PWT",
      " AB01  12.5   0  46 IPU0 07 3  1.25  2.00              0.25  1.25",
      " AB02  40.0 360  91 EP 2 07 3  6.50  7.25              0.50  1.00",
      " AB03  25.5 180 121 IPD1 07 3  4.00  4.75             -0.75  0.50",
      " AB04   8.0 270 100  P 0 07 3 10.25 11.00              0.00  1.50",
      " AB05  61.5  13 135 IPU0 07 3 12.00 12.75             -0.50  1.00",
      " AB06  33.0   1   2 EPD2 07 3  7.50  8.25              1.25  1.25",
      " AB07  17.5 300 170 IP 4 07 3  3.00  3.75              0.25  0.75",
      "",
      ""};
  ASSERT_EQ(l.size(), expected.size() + 3);
  EXPECT_EQ(l[0], "");
  EXPECT_TRUE(std::regex_match(
      l[1], std::regex(R"( AZIM and TOA calculated with 3D velocity model \(QUELVOX15\) \d\d-[A-Z][a-z]{2}-\d{4} \d\d:\d\d:\d\d)")))
      << l[1];
  EXPECT_EQ(l[2], "");
  EXPECT_EQ(std::vector<std::string>(l.begin() + 3, l.end()), expected);
  // Another slot has no title.
  hand_worked::setup(2);
  EXPECT_EQ(listed(2), expected);
}

// The travel time is printed as formed: 2.0 + 0.005 (0.00499999989 in single) is just
// below 2.005 and prints 2.00; stored in single first it would become 2.00500011 and 2.01.
TEST_F(EventListing, TravelTimeIsPrintedAsFormed) {
  hand_worked::setup(2);
  EVENTS.evsec(2) = -0.005f;
  OBSERV.tobs(1, 2) = 2.0f;
  const auto l = listed(2);
  EXPECT_EQ(l.at(4).substr(30, 11), " 2.00  2.00") << l.at(4);
}

// A location-only run without separation lists the weights the location ended with, not
// those another event left: eleven readings of a-priori weight 1 and one of 0.5, all near
// and fitting, normalised to a mean of 1 (12 / 11.5).
TEST_F(EventListing, LocationOnlyRunListsTheLocationWeights) {
  const reloc_test::Model md{6.0, 0.0};
  reloc_test::location_controls();
  CONTRL.kout = 3;
  CONTRL.neqs = 1;
  CONTRL.dwnear = 100.0f;
  STRT(0);
  reloc_test::velocity_grid(md);
  const double truth[4] = {3.0, -4.0, 12.0, 5.0};
  reloc_test::event(1, md, truth, truth);
  OBSERV.obswt(5, 1) = 0.5f;
  for (int no = 1; no <= MAXOBS; ++no) WTPARS.wtobs(no) = 9.0f;
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  ASSERT_EQ(nwr, 12);
  const auto l = listed(1);
  ASSERT_EQ(l.size(), 3u + 4 + 12 + 2);
  for (int no = 1; no <= 12; ++no) EXPECT_EQ(l[6 + no].substr(60), no == 5 ? " 0.52" : " 1.04") << l[6 + no];
}

// Listed azimuths and take-off angles are those of the ray leaving the source: a straight
// ray in a uniform model, and in a model whose velocity grows linearly with depth the
// circular arc through source and station whose centre lies where the velocity would be 0.
class ListedAngles : public EventListing, public ::testing::WithParamInterface<reloc_test::Model> {};

TEST_P(ListedAngles, MatchClosedFormRays) {
  const reloc_test::Model md = GetParam();
  reloc_test::location_controls();
  CONTRL.kout = 3;
  CONTRL.neqs = 1;
  STRT(0);
  reloc_test::velocity_grid(md);
  // Bending run to a fine convergence: the travel time settles long before the shape of
  // the path near its ends, and the angles come from the first segment.
  CONTRL.tlim = 1e-7f;
  CONTRL.nitpb(1) = CONTRL.nitpb(2) = 999;
  const double truth[4] = {3.0, -4.0, 12.0, 5.0};
  reloc_test::event(1, md, truth, truth);
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  const auto l = listed(1);
  ASSERT_EQ(l.size(), 3u + 4 + 12 + 2);
  const double deg = 180.0 / M_PI;
  const double s[3] = {EVENTS.evxyz(1, 1), EVENTS.evxyz(2, 1), EVENTS.evxyz(3, 1)};
  for (int no = 1; no <= 12; ++no) {
    const std::string& line = l[6 + no];
    const double dx = OBSERV.stxyz(1, no) - s[0], dy = OBSERV.stxyz(2, no) - s[1], zr = OBSERV.stxyz(3, no);
    const double d = std::hypot(dx, dy);
    // x points west: the azimuth runs from north (+y) through east (-x).
    double az = std::atan2(-dx, dy) * deg;
    if (az < 0) az += 360;
    double toa;
    if (md.g == 0) {
      toa = std::atan2(d, zr - s[2]) * deg;
    } else {
      const double zc = -md.v0 / md.g;  // depth of the circle centres
      const double hc = (d * d + (zr - zc) * (zr - zc) - (s[2] - zc) * (s[2] - zc)) / (2 * d);
      toa = std::atan2(s[2] - zc, hc) * deg;
    }
    const int az_listed = std::stoi(line.substr(12, 3)), toa_listed = std::stoi(line.substr(16, 3));
    double daz = std::fabs(az_listed - az);
    if (daz > 180) daz = 360 - daz;
    // The listing rounds to whole degrees; the bent path keeps about a degree of its own.
    const double tol = md.g == 0 ? 0.51 : 1.5;
    EXPECT_LE(daz, tol) << line << " azimuth " << az;
    EXPECT_LE(std::fabs(toa_listed - toa), tol) << line << " take-off " << toa;
  }
}

INSTANTIATE_TEST_SUITE_P(Models, ListedAngles,
                         ::testing::Values(reloc_test::Model{6.0, 0.0}, reloc_test::Model{5.0, 0.04}),
                         [](const auto& info) { return info.param.g == 0 ? "uniform" : "gradient"; });

}  // namespace
