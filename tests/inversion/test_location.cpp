// Event location in process: synthetic arrival times in closed form relocate to the
// hypocentres they came from; blasts recover their origin times; the stop rules, the
// reading count without iterations, the shift of short rays and the printed lines.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <ostream>
#include <regex>

#include "../support/workdir.h"
#include "inversion/derivatives.h"
#include "inversion/location.h"
#include "inversion/location_weights.h"
#include "inversion/reset.h"
#include "inversion/svd.h"
#include "raytrace/pseudo_bending.h"
#include "relocation_fixture.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

using reloc_test::Model;

// In a fresh working directory: zeroed records, the location controls, the machine
// constants and the model on the grid.
class LocationRun {
 public:
  explicit LocationRun(const Model& md) : in_(dir.path()) {
    reset();
    reloc_test::location_controls();
    STRT(0);
    reloc_test::velocity_grid(md);
  }
  // The last result line of "output.txt".
  std::string result_line() {
    close_all_files();
    std::string last;
    for (const auto& l : dir.lines("output.txt"))
      if (l.rfind(" event ", 0) == 0) last = l;
    return last;
  }
  testing_support::WorkDir dir;

 private:
  testing_support::InDir in_;
};

struct Reloc {
  const char* what;
  Model model;
  int sp;      // every sp-th reading is S-P (0: none)
  double tol;  // km
};

// Cases print as their names in test listings.
void PrintTo(const Reloc& r, std::ostream* os) { *os << r.what; }

class Relocation : public ::testing::TestWithParam<Reloc> {};

// An earthquake moved by a few kilometres and a second relocates to its true hypocentre.
TEST_P(Relocation, EarthquakeReturnsToItsHypocentre) {
  const Reloc rc = GetParam();
  LocationRun run(rc.model);
  auto& dir = run.dir;
  CONTRL.neqs = 2;
  NTEMP.neqs0 = 2;
  const double truth1[4] = {3.0, -4.0, 12.0, 5.0}, trial1[4] = {6.5, -1.0, 8.0, 4.0};
  const double truth2[4] = {-12.0, 9.0, 21.0, 30.5}, trial2[4] = {-9.0, 6.0, 17.0, 31.5};
  reloc_test::event(1, rc.model, truth1, trial1, rc.sp);
  reloc_test::event(2, rc.model, truth2, trial2, rc.sp);
  for (int ne = 1; ne <= 2; ++ne) {
    const double* truth = ne == 1 ? truth1 : truth2;
    int nwr = 0;
    LOCEQK(ne, 0, nwr);
    EXPECT_EQ(nwr, 12);
    EXPECT_LT(reloc_test::miss(ne, truth), rc.tol) << rc.what << " event " << ne;
    EXPECT_NEAR(EVENTS.evsec(ne), truth[3], rc.tol / 5.0) << rc.what << " event " << ne;
    EXPECT_LT(EVENTS.evrmsw(ne), rc.model.g == 0 ? 0.01f : 0.05f);
    // Distances from the final hypocentre.
    EXPECT_NEAR(HYPINV.delta(1, ne), std::hypot(EVENTS.evxyz(1, ne) - 30.0, EVENTS.evxyz(2, ne) - 2.0), 1e-4);
  }
  // Location-only fit sums: the final weights sum to the usable readings of both events.
  EXPECT_FLOAT_EQ(CONTRL.wnobt, 24.0f);
  EXPECT_FLOAT_EQ(CONTRL.wnobtp + CONTRL.wnobts, 24.0f);
  EXPECT_EQ(CONTRL.wnobts == 0.0f, rc.sp == 0);
  close_all_files();
  const auto lines = dir.lines("output.txt");
  const std::regex iteration(R"(  location, o\.t\., rmswt on iteration  0 are -   6\.50  -1\.00   8\.00,   4\.00, *\d+\.\d{3})");
  EXPECT_TRUE(std::regex_match(lines.at(2), iteration)) << lines.at(2);
  const std::regex result(
      R"( event   1;nit= *\d+;wtd rms res= \d\.\d{3};ot,x,y,z = [ \d]\d\.\d\d [ -]{3}\d\.\d\d [ -]{3}\d\.\d\d[ \d]{3}\d\.\d\d; )"
      R"(St\.Er\.= +\d\.\d{4}\(ot\) +\d\.\d{3}\(x\) +\d\.\d{3}\(y\) +\d\.\d{3}\(z\))");
  int results = 0;
  for (const auto& l : lines)
    if (l.rfind(" event ", 0) == 0) {
      ++results;
      if (results == 1) EXPECT_TRUE(std::regex_match(l, result)) << l;
    }
  EXPECT_EQ(results, 2);
}

INSTANTIATE_TEST_SUITE_P(Models, Relocation,
                         ::testing::Values(Reloc{"uniform", {6.0, 0.0}, 0, 0.05},
                                           Reloc{"uniform with S-P", {6.0, 0.0}, 3, 0.05},
                                           Reloc{"gradient", {5.0, 0.04}, 0, 0.3},
                                           Reloc{"gradient with S-P", {5.0, 0.04}, 3, 0.3}),
                         [](const auto& info) { return reloc_test::test_name(info.param.what); });

// The fit sums of a location-only run from the final residuals, each added in one rounding:
// every weight is 1 here (near stations, small residuals); the event counts as a shot for
// the sum of squares, whose residuals carry the square root of wtsht.
TEST(Location, FitSumsOfALocationOnlyRun) {
  const Model md{5.0, 0.04};
  LocationRun run(md);
  CONTRL.neqs = 1;
  NTEMP.neqs0 = 0;
  CONTRL.wtsht = 0.25f;
  const double truth[4] = {3.0, -4.0, 12.0, 5.0}, trial[4] = {5.0, -2.0, 9.0, 4.5};
  reloc_test::event(1, md, truth, trial, 3);
  for (int no = 1; no <= 12; ++no) OBSERV.tobs(no, 1) += float(0.21 * std::sin(no * 2.3));  // residuals to sum
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  ASSERT_EQ(nwr, 12);
  float all = 0, p = 0, sp = 0, shot = 0, sq = 0;
  for (int no = 1; no <= 12; ++no) {
    const float r = HYPINV.res(no);
    ASSERT_LT(std::fabs(r), CONTRL.rwfull);
    all = float(all + double(r) * r);
    (OBSERV.iphs(no, 1) == 1 ? sp : p) = float(double(OBSERV.iphs(no, 1) == 1 ? sp : p) + double(r) * r);
    const float rr = float(double(r) * std::sqrt(0.25));
    shot = float(shot + double(rr) * rr);
    sq = float(sq + double(r) * r);
  }
  EXPECT_EQ(SOLUTN.ssqrw, all);
  EXPECT_EQ(SOLUTN.ssqrwp, p);
  EXPECT_EQ(SOLUTN.ssqrws, sp);
  EXPECT_EQ(SOLUTN.ssqr, shot);
  EXPECT_EQ(CONTRL.wnobtp, 8.0f);
  EXPECT_EQ(CONTRL.wnobts, 4.0f);
  EXPECT_EQ(SEPDAT.evtrms(1), float(std::sqrt(double(sq) / 12)));
}

// A blast keeps its hypocentre and recovers its origin time; only that has an error.
TEST(Location, BlastRecoversOriginTimeAndDoesNotMove) {
  const Model md{5.0, 0.04};
  LocationRun run(md);
  auto& dir = run.dir;
  CONTRL.neqs = 0;
  CONTRL.nbls = 1;
  const double truth[4] = {3.0, -4.0, 0.5, 7.25}, trial[4] = {3.0, -4.0, 0.5, 5.0};
  reloc_test::event(1, md, truth, trial, 4);
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  EXPECT_EQ(nwr, 12);
  EXPECT_EQ(EVENTS.evxyz(1, 1), 3.0f);
  EXPECT_EQ(EVENTS.evxyz(2, 1), -4.0f);
  EXPECT_EQ(EVENTS.evxyz(3, 1), 0.5f);
  EXPECT_NEAR(EVENTS.evsec(1), 7.25, 0.02);
  const std::string last = run.result_line();
  EXPECT_NE(last.find("(ot)  0.000(x)  0.000(y)    0.000(z)"), std::string::npos) << last;
}

// Without location iterations the count is that of one weighting of the traced readings.
TEST(Location, NoIterationsCountsWeightedReadings) {
  const Model md{6.0, 0.0};
  LocationRun run(md);
  auto& dir = run.dir;
  CONTRL.nitloc = 0;
  CONTRL.neqs = 1;
  const double truth[4] = {3.0, -4.0, 12.0, 5.0};
  reloc_test::event(1, md, truth, truth);
  OBSERV.tobs(3, 1) += 10.0f;  // a reading far off: residual weight 0
  int nwr = 99;
  LOCEQK(1, 0, nwr);
  EXPECT_EQ(nwr, 11);
  EXPECT_EQ(EVENTS.evxyz(1, 1), 3.0f);
  EXPECT_NEAR(HYPINV.delta(1, 1), std::hypot(3.0 - 30.0, -4.0 - 2.0), 1e-4);
}

// Too few usable readings in the first iteration: the line with rms 0.000, then return
// without a result line.
TEST(Location, TooFewReadingsReturnsAfterTheFirstLine) {
  const Model md{6.0, 0.0};
  LocationRun run(md);
  auto& dir = run.dir;
  CONTRL.neqs = 1;
  const double truth[4] = {3.0, -4.0, 12.0, 5.0};
  reloc_test::event(1, md, truth, truth);
  for (int no = 1; no <= 9; ++no) OBSERV.tobs(no, 1) += 20.0f;
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  EXPECT_EQ(nwr, 3);
  close_all_files();
  const auto lines = dir.lines("output.txt");
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines.back(), "  location, o.t., rmswt on iteration  0 are -   3.00  -4.00  12.00,   5.00, 0.000");
  EXPECT_EQ(lines.at(2).rfind(" in WTHYP, event    1 HAS LESS THAN 4", 0), 0u);
}

// A location that stops before any step of its own (an rms near the 10 s start value with
// rmscut above 20 s) takes its errors from its own system, not another event's.
TEST(Location, ErrorsWithoutAStepComeFromTheEventsOwnSystem) {
  const Model md{6.0, 0.0};
  LocationRun run(md);
  auto& dir = run.dir;
  CONTRL.neqs = 1;
  CONTRL.rmscut = 25.0f;
  CONTRL.rwfull = 15.0f;
  CONTRL.rwlow = 20.0f;
  CONTRL.rwzero = 25.0f;
  const double truth[4] = {3.0, -4.0, 12.0, 15.0}, trial[4] = {3.0, -4.0, 12.0, 5.0};
  reloc_test::event(1, md, truth, trial);
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  EXPECT_EQ(nwr, 12);
  const std::string last = run.result_line();
  // rderr 0.05 with twelve readings of weight 1: errors of a few hundredths.
  const std::regex small(R"(.*;nit=  0;.*St\.Er\.= +0\.0\d{3}\(ot\)  0\.\d{3}\(x\)  0\.\d{3}\(y\)    0\.\d{3}\(z\))");
  EXPECT_TRUE(std::regex_match(last, small)) << last;
}

// A start whose rms exceeds both start values of the history (20 s and 10 s) is no
// divergence: the event is located from its own start, not sent to another hypocentre.
TEST(Location, LargeStartingRmsIsNotADivergence) {
  const Model md{6.0, 0.0};
  LocationRun run(md);
  CONTRL.neqs = 2;
  CONTRL.rwfull = 40.0f;
  CONTRL.rwlow = 50.0f;
  CONTRL.rwzero = 60.0f;
  const double other[4] = {-20.0, 15.0, 5.0, 1.0};
  reloc_test::event(1, md, other, other);
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  const double truth[4] = {3.0, -4.0, 12.0, 35.0}, trial[4] = {4.0, -3.0, 10.0, 10.0};
  reloc_test::event(2, md, truth, trial);
  LOCEQK(2, 0, nwr);
  EXPECT_EQ(nwr, 12);
  EXPECT_LT(reloc_test::miss(2, truth), 0.05);
  EXPECT_NEAR(EVENTS.evsec(2), 35.0, 0.01);
}

// Rays of two points (scale1 beyond every distance): after a small step the shift moves the
// source end only; the station end stays on the station.
TEST(Location, ShiftAfterASmallStepKeepsTheStationEnd) {
  const Model md{6.0, 0.0};
  LocationRun run(md);
  auto& dir = run.dir;
  CONTRL.scale1 = 500.0f;
  CONTRL.neqs = 1;
  const double truth[4] = {3.0, -4.0, 12.0, 5.0}, trial[4] = {3.3, -4.2, 12.3, 5.1};
  reloc_test::event(1, md, truth, trial);
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  EXPECT_LT(reloc_test::miss(1, truth), 0.05);
  for (int no = 1; no <= 12; ++no) {
    ASSERT_EQ(RPATH.nraypt(no), 2);
    for (int c = 1; c <= 3; ++c) EXPECT_NEAR(RPATH.raypt(c, 2, no), OBSERV.stxyz(c, no), 1e-5) << no;
  }
}

// In the pass that reaches nitmax with kout 3 the angles of each ray leave the source
// toward its station; in an earlier pass they are not formed.
TEST(Location, AzimuthAndTakeOffInTheLastPass) {
  const Model md{6.0, 0.0};
  LocationRun run(md);
  CONTRL.neqs = 1;
  CONTRL.kout = 3;
  CONTRL.nitmax = 1;
  const double truth[4] = {3.0, -4.0, 12.0, 5.0};
  reloc_test::event(1, md, truth, truth);
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  EXPECT_EQ(FPSDAT.azim(1), 0.0f);
  LOCEQK(1, 1, nwr);
  // Station 1 lies 27 km west and 6 km north, 12.5 km above the source.
  EXPECT_NEAR(FPSDAT.azim(1), 360.0 - std::atan(27.0 / 6.0) * 57.29578, 0.05);
  EXPECT_NEAR(FPSDAT.toa(1), 180.0 - std::atan(std::hypot(27.0, 6.0) / 12.5) * 57.29578, 0.05);
}

// With the smallest singular value at or below eigtol the depth stays where it is, the rest
// of the hypocentre moves, and every such step says so.
TEST(Location, PoorlyConstrainedDepthIsHeld) {
  const Model md{6.0, 0.0};
  LocationRun run(md);
  auto& dir = run.dir;
  CONTRL.neqs = 1;
  const double truth[4] = {3.0, -4.0, 12.0, 5.0}, trial[4] = {5.0, -2.0, 10.0, 4.5};
  reloc_test::event(1, md, truth, trial);
  // The singular values of the system at the trial position, to place eigtol between the
  // two smallest.
  {
    for (int no = 1; no <= 12; ++no) {
      float tt = 0;
      PATH(1, no, 5.0f, -2.0f, 10.0f, tt);
      TTMDER(1, no, 0, tt);
    }
    static double a[SVD_NRA * 5];
    Table<float, MAXOBS> w;
    float rms = 0, q[4], V[16];
    int nwr = 0;
    WTHYP(1, 12, a, rms, nwr, w);
    ASSERT_EQ(FKSVD(a, q, V, SVD_NRA, SVD_NRV, 12, 4, 1, 0, -1), 0);
    CONTRL.eigtol = std::sqrt(q[2] * q[3]);
  }
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  EXPECT_EQ(EVENTS.evxyz(3, 1), 10.0f);
  EXPECT_GT(std::hypot(EVENTS.evxyz(1, 1) - 5.0, EVENTS.evxyz(2, 1) + 2.0), 1.0);
  const std::string last = run.result_line();
  int steps = 0;
  ASSERT_EQ(std::sscanf(last.c_str(), " event   1;nit=%d", &steps), 1) << last;
  int held = 0;
  for (const auto& l : dir.lines("output.txt"))
    if (l.find("poorly") != std::string::npos) {
      ++held;
      EXPECT_EQ(l, " *** poorly constrained depth ***");
    }
  EXPECT_GE(steps, 2);
  EXPECT_EQ(held, steps);
}

// Bending that uses up its sweep limit is noted in "pseudo.txt" per reading and iteration;
// the limit is that of near stations up to dwnear (here every station but ST12, 50.6 km
// from the trial epicentre), else that of far ones.
TEST(Location, BendingLimitNotes) {
  const Model md{6.0, 0.0};
  LocationRun run(md);
  auto& dir = run.dir;
  CONTRL.neqs = 1;
  CONTRL.nitloc = 1;
  CONTRL.nitpb(1) = 0;
  CONTRL.nitpb(2) = 20;
  const double truth[4] = {3.0, -4.0, 12.0, 5.0};
  reloc_test::event(1, md, truth, truth);
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  close_all_files();
  const auto lines = dir.lines("pseudo.txt");
  ASSERT_EQ(lines.size(), 2u * 11);
  EXPECT_EQ(lines[0], " Minima: no=   1  ST01, used maximum number PB iter.: j=  0, nitpb=  0");
  EXPECT_EQ(lines[10], " Minima: no=  11  ST11, used maximum number PB iter.: j=  0, nitpb=  0");
  EXPECT_EQ(lines[11], lines[0]);
}

// Depth held at zmin: the message and the depth.
TEST(Location, DepthFixedAtZmin) {
  const Model md{6.0, 0.0};
  LocationRun run(md);
  auto& dir = run.dir;
  CONTRL.neqs = 1;
  CONTRL.zmin = 4.0f;
  CONTRL.nitloc = 6;
  const double truth[4] = {3.0, -4.0, 1.0, 5.0}, trial[4] = {3.0, -4.0, 6.0, 5.0};
  reloc_test::event(1, md, truth, trial);
  int nwr = 0;
  LOCEQK(1, 0, nwr);
  EXPECT_EQ(EVENTS.evxyz(3, 1), 4.0f);
  close_all_files();
  int fixed = 0;
  const std::regex zmin(R"(     \*\*\*\*\* Depth Fixed at ZMIN \*\*\*\*\* zmin, zadj=    4\.00  [ \d]\d\.\d\d)");
  for (const auto& l : dir.lines("output.txt"))
    if (l.find("ZMIN") != std::string::npos) {
      ++fixed;
      EXPECT_TRUE(std::regex_match(l, zmin)) << l;
    }
  EXPECT_GE(fixed, 1);
}

// The error ellipse of the summary line in whole degrees. A frame rotation far beyond any
// angle leaves an azimuth no integer holds: such an axis is printed as one without a
// direction (azimuth 0, dip 90) instead of a field of asterisks.
TEST(Location, EllipseAxesStayDefinedForAnyRotation) {
  const Model md{6.0, 0.0};
  struct Case {
    float rotang;  // radians
    bool directed;
  };
  for (const Case k : {Case{0.0f, true}, Case{1.0e10f, false}, Case{-3.0e38f, false}}) {
    SCOPED_TRACE(k.rotang);
    LocationRun run(md);
    CONTRL.neqs = 1;
    CONTRL.kout = 5;
    SHORTD.rotang = k.rotang;
    const double truth[4] = {3.0, -4.0, 12.0, 5.0}, trial[4] = {5.0, -2.0, 10.0, 4.5};
    reloc_test::event(1, md, truth, trial);
    int nwr = 0;
    LOCEQK(1, 0, nwr);
    close_all_files();
    const auto lines = run.dir.lines("summary.txt");  // the header, then the event's line
    ASSERT_FALSE(lines.empty());
    const std::string& line = lines.back();
    ASSERT_GE(line.size(), 63u) << line;
    // Azimuth (I3) and dip (I2) of the first two axes, in columns 50-54 and 59-63.
    for (const std::size_t at : {std::size_t(49), std::size_t(58)}) {
      const std::string field = line.substr(at, 5);
      if (!k.directed) {
        EXPECT_EQ(field, "  090") << line;
        continue;
      }
      ASSERT_EQ(field.find('*'), std::string::npos) << line;
      const int az = std::stoi(field.substr(0, 3)), dip = std::stoi(field.substr(3, 2));
      EXPECT_GE(az, 0) << line;
      EXPECT_LE(az, 360) << line;
      EXPECT_GE(dip, 0) << line;
      EXPECT_LE(dip, 90) << line;
    }
  }
}

}  // namespace
