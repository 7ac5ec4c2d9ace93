// The ray-shooting driver: closed-form times through a linear-gradient medium, the start
// rules, the fallback to arcs and bending, the synthetic-data times, the log records, the
// stored ray of an accepted reading, and the integrator's bits on every instruction set.
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <regex>
#include <vector>

#include "model/batched_lookup.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "raytrace/ray_shooting.h"
#include "shared/stop.h"
#include "shooting_fixture.h"
#include "test_approx_fixture.h"

using namespace shooting_test;

namespace {

constexpr double V0 = 5.0, G = 0.04;

struct Sta {
  float x, y, z;
  int ph = 0;
};

class TrvhetTest : public ShootingTest {
 protected:
  void SetUp() override {
    ShootingTest::SetUp();
    open_file("rkpfail.txt");
    open_file("f19.txt");
  }

  // A medium whose velocity grows linearly with depth (the second set at Vp/Vs 1.75).
  static void gradient_model() {
    build_model([](float, float, float z) { return float(V0 + G * z); }, 2.0f, 1.0f,
                [](float, float, float z) { return float((V0 + G * z) / 1.75); });
    controls();
  }
  // Search limits and the arc-and-bending fallback's controls.
  static void controls() {
    HETER2 = {20, 20, 1.0e-4f, 1.0e-2f};
    RAYDE.ides = 0;
    RAYDE.ampr = 1.0f;
    RAYDE.iterrai = 1;
    rt_test::typical_controls();
    CONTRL.i3d = 4;
  }
  // Event 1 at (x, y, z) with one reading per station, its sweep opened as a fresh one.
  static void event(float x, float y, float z, std::initializer_list<Sta> st) {
    EVENTS.evxyz(1, 1) = x;
    EVENTS.evxyz(2, 1) = y;
    EVENTS.evxyz(3, 1) = z;
    EVENTS.evsec(1) = 10.0f;
    int n = 0;
    for (const Sta& s : st) {
      ++n;
      OBSERV.stn(n).set(("S" + std::to_string(100 + n)).c_str());
      OBSERV.stxyz(1, n) = s.x;
      OBSERV.stxyz(2, n) = s.y;
      OBSERV.stxyz(3, n) = s.z;
      OBSERV.iobsta(n, 1) = n;
      OBSERV.iphs(n, 1) = s.ph;
      HYPINV.delta(n, 1) = float(std::hypot(double(s.x) - x, double(s.y) - y));
    }
    EVENTS.kobs(1) = n;
    CONTRL.nsta = n;
    PREPARAX(1, n, 0);
  }
  static float trace(int no, int iprep = 0) {
    float tt = -1.0f;
    TRVHET(1, no, tt, iprep);
    return tt;
  }
  static bool has_line(const std::vector<std::string>& lines, const char* pattern) {
    const std::regex re(pattern);
    for (const auto& l : lines)
      if (std::regex_match(l, re)) return true;
    return false;
  }
  static double closed_form(double R2, double z1, double z2) {
    return std::acosh(1.0 + G * G * R2 / (2.0 * (V0 + G * z1) * (V0 + G * z2))) / G;
  }
};

// The shot time agrees with the closed form to the integrator's bound (the last step is
// counted half), and the stored ray runs from the source to the station.
TEST_F(TrvhetTest, GradientTimesMatchClosedForm) {
  gradient_model();
  const double bound = RAYDE.ampr / 16.0 / (V0 * V0) + 2e-4;
  for (float depth : {2.0f, 10.0f, 20.0f})
    for (float dist : {5.0f, 20.0f, 40.0f, 80.0f}) {
      const float xs = -dist / 2, ys = 3.0f;
      event(xs, ys, depth, {{dist / 2, ys, 0.0f}});
      const float tt = trace(1);
      ASSERT_EQ(PAROK.iparok(1, 1), 1) << dist << " km, depth " << depth;
      EXPECT_NEAR(tt, closed_form(double(dist) * dist + double(depth) * depth, depth, 0.0), bound)
          << dist << " km, depth " << depth;
      const int n = RPATH.nraypt(1);
      EXPECT_EQ(RPATH.raypt(1, 1, 1), xs);
      EXPECT_EQ(RPATH.raypt(3, 1, 1), depth);
      EXPECT_NEAR(RPATH.raypt(1, n, 1), dist / 2, 0.1);
      EXPECT_NEAR(RPATH.raypt(2, n, 1), ys, 0.1);
      EXPECT_NEAR(RPATH.raypt(3, n, 1), 0.0, 0.05);
      // The accepted angles stay with the reading for the next sweep.
      EXPECT_EQ(PREPARE.angsta(1), 1.0f);
      EXPECT_NE(PREPARE.tet(1), -999.0f);
    }
}

// A station with its own stored angles starts from them, with no arc-and-bending run
// (-99.999 in that column of the f19 record); a reading without them borrows those of the
// nearest station of its own velocity set.
TEST_F(TrvhetTest, StartsFromStoredOrBorrowedAngles) {
  gradient_model();
  CONTRL.kout3 = 1;
  RAYDE.ides = 2;
  event(0.0f, 0.0f, 10.0f, {{30.0f, 0.0f, 0.0f}, {31.0f, 1.5f, 0.0f, 1}, {31.0f, 1.0f, 0.0f}});
  const float t1 = trace(1);
  const float tet1 = PREPARE.tet(1);
  ASSERT_EQ(PAROK.iparok(1, 1), 1);
  // Second sweep from the stored angles: the same ray at once.
  EXPECT_EQ(trace(1, 1), t1);
  EXPECT_EQ(PREPARE.tet(1), tet1);
  // Reading 3 has no angles: it borrows those of reading 1, not those of the nearer S-P
  // reading 2.
  PREPARE.angsta(3) = -999.0f;
  PREPARE.tet(2) = 1.0f;  // an S angle that must not be borrowed
  PREPARE.angsta(2) = 2.0f;
  const float t3 = trace(3, 1);
  EXPECT_EQ(PAROK.iparok(3, 1), 1);
  EXPECT_NEAR(t3, closed_form(31.0 * 31 + 1 + 100, 10, 0), 0.003);
  const auto f19 = lines_of("f19.txt");
  ASSERT_EQ(f19.size(), 3u);
  EXPECT_TRUE(std::regex_match(f19[0], std::regex(R"(   1 S101  30\.00    6\.\d{4}    6\.\d{4}   0\.0\d\d)"))) << f19[0];
  EXPECT_TRUE(std::regex_match(f19[1], std::regex(R"(   1 S101  30\.00  -99\.9990    6\.\d{4}   0\.0\d\d)"))) << f19[1];
  EXPECT_TRUE(std::regex_match(f19[2], std::regex(R"(   1 S103  31\.02  -99\.9990    6\.\d{4}   0\.0\d\d)"))) << f19[2];
  const auto log = dir.lines("rkplog.txt");
  int found = 0, borrowed = -1;
  for (std::size_t i = 0; i < log.size(); ++i) {
    if (log[i] == " station found in angle file:             1") ++found;
    if (log[i] == " station not found in angle file") borrowed = int(i);
  }
  EXPECT_EQ(found, 1);
  ASSERT_GT(borrowed, 0);
  EXPECT_EQ(log[borrowed + 1], "using instead: ");
  EXPECT_EQ(log[borrowed + 2], "S101");
}

// With no angles in the event to start from, even a sweep that asks for stored angles
// starts from an arc-and-bending path; only the fresh-sweep start logs its first segment.
TEST_F(TrvhetTest, NoAnglesAnywhereStartsFromArcs) {
  for (int iterrai : {1, 2}) {
    gradient_model();
    CONTRL.kout3 = 1;
    RAYDE.ides = 2;
    event(0.0f, 0.0f, 10.0f, {{30.0f, 0.0f, 0.0f}});
    RAYDE.iterrai = iterrai;
    trace(1, iterrai == 1 ? 1 : 0);
    EXPECT_EQ(PAROK.iparok(1, 1), 1) << iterrai;
    const auto f19 = lines_of("f19.txt");
    ASSERT_EQ(f19.size(), 1u);
    EXPECT_TRUE(std::regex_match(f19[0], std::regex(R"(   1 S101  30\.00    6\.\d{4}    6\.\d{4}   0\.0\d\d)"))) << f19[0];
    const auto log = dir.lines("rkplog.txt");
    EXPECT_FALSE(has_line(log, " pxtir, pytir, pztir .*")) << iterrai;
    EXPECT_FALSE(has_line(log, "  using ART\\+PB ")) << iterrai;
    EXPECT_TRUE(has_line(log, "  angle tet,phi .*")) << iterrai;
  }
}

// A station outside the shooting grid cannot be reached: the shots leave the frame, the
// reading fails as "station error" and takes the arc-and-bending time and path, whatever
// the start mode; it is listed in "rkpfail.txt" and its angles are cleared.
TEST_F(TrvhetTest, StationOutsideGridFallsBackToArcsAndBending) {
  for (int iterrai : {1, 2, 0}) {
    gradient_model();
    RAYDE.ides = 1;
    CONTRL.kout3 = 1;
    event(40.0f, 0.0f, 10.0f, {{90.0f, 0.0f, 0.0f}, {30.0f, 0.0f, 0.0f}});
    RAYDE.iterrai = iterrai;
    // Stored angles of an earlier sweep, and a stale ray of another reading in the slot.
    PREPARE.tet(1) = 1.7f;
    PREPARE.phi(1) = 0.0f;
    PREPARE.angsta(1) = 1.0f;
    RPATH.nraypt(1) = 2;
    const float tt = trace(1);
    EXPECT_EQ(PAROK.iparok(1, 1), 2) << iterrai;
    EXPECT_NEAR(tt, closed_form(50.0 * 50 + 100, 10, 0), 0.03) << iterrai;
    const int n = RPATH.nraypt(1);
    std::vector<float> path(&RPATH.raypt(1, 1, 1), &RPATH.raypt(1, 1, 1) + 3 * n);
    // The same tracers from the same source give that time and path.
    float tart = 0.0f;
    int kc = 0, kd = 0, sweeps = 0;
    RAYWEB(1, 0, 40.0f, 0.0f, 10.0f, 90.0f, 0.0f, 0.0f, tart, 0, kc, kd);
    MINIMA(1, 0, tart, 15, sweeps);
    EXPECT_EQ(tt, tart) << iterrai;
    ASSERT_EQ(RPATH.nraypt(1), n);
    EXPECT_EQ(std::vector<float>(&RPATH.raypt(1, 1, 1), &RPATH.raypt(1, 1, 1) + 3 * n), path);
    EXPECT_EQ(path[3 * n - 3], 90.0f);
    EXPECT_EQ(PREPARE.tet(1), -999.0f);
    EXPECT_EQ(PREPARE.angsta(1), -999.0f);

    // No shot reached the plane: the miss printed is 0.
    const auto f19 = lines_of("f19.txt");
    ASSERT_EQ(f19.size(), 1u);
    EXPECT_TRUE(std::regex_match(f19[0], std::regex(R"(   1 S101  50\.00    9\.\d{4}    9\.\d{4}   0\.000)"))) << f19[0];
    const auto fail = dir.lines("rkpfail.txt");
    ASSERT_EQ(fail.size(), 1u);
    EXPECT_TRUE(std::regex_match(
        fail[0],
        std::regex(R"(event     1   40\.000    0\.000   10\.000  stn S101    90\.000    0\.000    0\.000   9\.\d{3})")))
        << fail[0];
    const auto log = dir.lines("rkplog.txt");
    EXPECT_TRUE(has_line(log, R"( station error  ! S101 num   1 :    0\.00000 km \?    1 10[12])"));
    // iterrai 1 on a fresh sweep started from the arc path: it needs no second one.
    EXPECT_EQ(has_line(log, " shooting failed,using again ART\\+PB"), iterrai != 1);
    EXPECT_TRUE(has_line(log, " Shooting fails,using ART-PB for no,ne            1            1"));
  }
}

// The last iteration accepts only within epsca; a miss accepted there whose paraxial
// correction exceeds 1.5 s keeps the time at the station plane.
TEST_F(TrvhetTest, LastIterationAndParaxialLimit) {
  gradient_model();
  RAYDE.ides = 1;
  HETER2.iheter = 1;
  event(0.0f, 0.0f, 10.0f, {{30.0f, 0.0f, 0.0f}});
  RAYDE.iterrai = 2;
  const float tet = 1.75f, phi = 3.0f;  // shot away from the station
  auto stored = [&] {
    PREPARE.tet(1) = tet;
    PREPARE.phi(1) = phi;
    PREPARE.angsta(1) = 1.0f;
  };
  stored();
  trace(1);
  EXPECT_EQ(PAROK.iparok(1, 1), 2);
  EXPECT_TRUE(has_line(lines_of("rkplog.txt"), R"( station missed ! S101 num   1 : [ \d]{3}\d\.\d{5} km \?    1)"));

  open_file("rkplog.txt");
  open_file("rkpfail.txt");
  HETER2.epsca = 1.0e6f;
  stored();
  const float tt = trace(1);
  EXPECT_EQ(PAROK.iparok(1, 1), 1);
  const Shot s = shoot(tet, phi, 0.0f, 0.0f, 10.0f, 0.0f, 30.0f);
  EXPECT_EQ(tt, s.tps);
}

// The log of one reading at the most detailed level, record by record: an accepted shot
// from the arc-and-bending start, then a reading whose shots all fail (bending held to its
// 15 sweeps, which it notes).
TEST_F(TrvhetTest, LogRecordsOfShotAndFailure) {
  gradient_model();
  CONTRL.tlim = -1.0f;  // every path takes all its bending sweeps
  event(0.0f, 0.0f, 10.0f, {{30.0f, 0.0f, 0.0f}, {90.0f, 0.0f, 0.0f}});
  RAYDE.ides = 2;
  trace(1);
  ASSERT_EQ(PAROK.iparok(1, 1), 1);
  trace(2);
  ASSERT_EQ(PAROK.iparok(2, 1), 2);
  const auto log = lines_of("rkplog.txt");
  const std::string R = R"( +-?[\d.]+(E[-+]\d\d)?)";  // a free-form real
  const std::string I = R"( +-?\d+)";                // a free-form integer
  // Texts that begin with a blank get a second one from the free-form writer.
  const std::vector<std::string> shot = {
      " starting trvhet for event, obs:             1            1",
      "  ::::::::::::::::::::::::::::::::            1            1            1",
      "            0",
      "  station position x :        30.00000",
      "                   y :        0.000000",
      "                   z :        0.000000",
      "  using ART\\+PB ",
      R"( Minima: no=   1  S101, used max\. no PB iter)",
      " pxtir, pytir, pztir " + R + R + R,
      "  angle tet,phi " + R + R,
      "  dist " + R + "  xps, yps, zps: " + R + R,
      "        0.000000",
      "  final tet,phi saved for this obs:",
      R"([ \d]{2}\d\.\d{4}  [ \d]{2}\d\.\d{4}  )",
      R"( sta dist,iter  ! S101 num   1 :    0\.0\d{4} km \?   [ \d]\d  20  6\.\d{4}s st  6\.\d{4}s ra  6\.\d{4}s la)",
      "  number of raypoints for observation \\(no,ne\\)             1            1",
      "   " + I,
      "  travel time for this observation: " + R};
  const std::vector<std::string> failed = {
      " starting trvhet for event, obs:             1            2",
      R"( Minima: no=   2  S102, used max\. no PB iter)",
      " new tet, phi \\(deg\\); iteration:",
      R"([ \d]{2}\d\.\d{4}    0\.0\d{3}    1)",
      R"( station error  ! S102 num   2 :    0\.00000 km \?    1 10[12])",
      " Shooting fails,using ART-PB for no,ne            2            1",
      "  travel time for this observation: " + R};
  // Each expected record in order, matched as a whole line; the search shots between.
  auto in_order = [&](const std::vector<std::string>& want, std::size_t from) {
    std::size_t i = from;
    for (const auto& w : want) {
      const std::regex re(w);
      while (i < log.size() && !std::regex_match(log[i], re)) ++i;
      EXPECT_LT(i, log.size()) << "no line " << w << " after line " << from;
      if (i >= log.size()) return i;
      ++i;
    }
    return i;
  };
  const std::size_t end_of_shot = in_order(shot, 0);
  in_order(failed, end_of_shot);
}

// A source within a few metres of its station is not shot: the straight path of the
// arc tracer, with no NaN angle anywhere.
TEST_F(TrvhetTest, SourceAtStationTakesArcResult) {
  gradient_model();
  event(5.0f, 5.0f, 0.0f, {{5.0f, 5.0f, 0.0f}, {5.001f, 5.0f, 0.0f}});
  for (int no : {1, 2}) {
    const float tt = trace(no);
    EXPECT_EQ(PAROK.iparok(no, 1), 2);
    EXPECT_LT(tt, 0.001f);
    EXPECT_EQ(RPATH.nraypt(no), 2);
    EXPECT_EQ(PREPARE.tet(no), -999.0f);
  }
}

// Synthetic data: a P reading's observed time is its arrival time with the station delay;
// an S-P reading's becomes S time - P time + its S-P delay once its P leg is traced.
TEST_F(TrvhetTest, SyntheticTimes) {
  gradient_model();
  HETER2.iheter1 = 3;
  OBSERV.pdl(1) = 0.25f;
  OBSERV.spdl(2) = 0.125f;
  event(0.0f, 0.0f, 10.0f, {{30.0f, 0.0f, 0.0f}, {0.0f, 25.0f, 0.0f, 1}});
  HYPINV.res(1) = 7.0f;
  const float tp1 = trace(1);
  EXPECT_EQ(OBSERV.tobs(1, 1), float(0.25 + 10.0 + tp1));
  EXPECT_EQ(HYPINV.res(1), 0.0f);
  const float ts = trace(2);
  OBSERV.iphs(2, 1) = 0;  // the P leg, as the residual step traces it
  const float tp = trace(2, 1);
  OBSERV.iphs(2, 1) = 1;
  EXPECT_EQ(OBSERV.tobs(2, 1), float(double(ts) - tp + 0.125));
  EXPECT_NEAR(OBSERV.tobs(2, 1), 0.75 * closed_form(625 + 100, 10, 0) + 0.125, 0.01);
}

// An S reading in a run with one velocity set is refused before any shot.
TEST_F(TrvhetTest, SReadingWithoutSecondSetStops) {
  build_model([](float, float, float z) { return float(V0 + G * z); });
  controls();
  event(0.0f, 0.0f, 10.0f, {{30.0f, 0.0f, 0.0f}, {0.0f, 25.0f, 0.0f, 1}});
  EXPECT_THROW(trace(2), RunStop);
  const auto out = lines_of("output.txt");
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out[0],
            " ***** TRVHET: event   1, reading   2 (station S102) is an S reading, but the model has no second"
            " velocity set; STOP");
  EXPECT_EQ(dir.lines("rkplog.txt").back(), out[0]);
}

// The stored ray of an accepted reading is the one the accepted angles give: shooting them
// again with istore 1 changes nothing in the reading's slot. Readings of both velocity sets,
// near and far, from fresh and from stored angles.
TEST_F(TrvhetTest, AcceptedRayIsTheRayOfTheAcceptedAngles) {
  build_model([](float x, float y, float z) { return float(V0 + G * z + 0.3 * std::sin(0.07 * x - 0.05 * y)); }, 2.0f,
              1.0f, [](float x, float, float z) { return float((V0 + G * z) / 1.75 + 0.1 * std::cos(0.05 * x)); });
  controls();
  event(-4.0f, 6.0f, 12.0f, {{30.0f, 0.0f, 0.0f}, {-20.0f, 25.0f, -0.5f, 1}, {8.0f, -3.0f, 0.0f}, {-40.0f, -30.0f, 0.0f}});
  int accepted = 0;
  for (int iprep : {0, 1})
    for (int no = 1; no <= 4; ++no) {
      trace(no, iprep);
      if (PAROK.iparok(no, 1) != 1) continue;
      ++accepted;
      RPATH_t before;
      std::memcpy(&before, &RPATH, sizeof before);
      const PREPARE_t& pr = PREPARE;
      shooting_test::Shot o = shoot(pr.tet(no), pr.phi(no), pr.srcx, pr.srcy, pr.srcz, OBSERV.stxyz(3, no),
                                    HYPINV.delta(no, 1), 1, no, OBSERV.iphs(no, 1));
      ASSERT_EQ(o.ier, 0) << no;
      EXPECT_EQ(RPATH.nraypt(no), before.nraypt(no)) << no;
      EXPECT_EQ(std::memcmp(&RPATH.raypt(1, 1, no), &before.raypt(1, 1, no), sizeof(float) * 3 * MAXRAYPT), 0) << no;
    }
  EXPECT_GE(accepted, 6);
}

// The integrator gives the same bits on every instruction set the processor has: a fan of
// rays through a model with lateral changes, up and down, to the plane or out of the frame.
TEST_F(TrvhetTest, RaysHaveTheSameBitsOnEveryInstructionSet) {
  build_model([](float x, float y, float z) { return float(V0 + G * z + 0.4 * std::sin(0.09 * x + 0.04 * y)); });
  controls();
  RAYDE.ampr = 0.7f;
  auto fan = [] {
    std::vector<float> out;
    for (float tet : {0.3f, 1.2f, 1.6f, 2.0f, 2.6f})
      for (float phi : {0.0f, 1.1f, 2.9f, 4.4f})
        for (float zs : {3.0f, 20.0f}) {
          const float zps = zs > 10.0f ? 0.0f : 30.0f;  // up to the surface, or down to 30 km
          const shooting_test::Shot s = shoot(tet, phi, 1.5f, -2.0f, zs, zps, 35.0f, 1);
          const float v[] = {s.pxtir, s.pytir, s.pztir, s.xps, s.yps, s.pxps, s.pyps, s.pzps, s.tps, s.dxdphi,
                             s.dydphi, s.dpxdphi, s.dpydphi, s.dxdtet, s.dydtet, s.dpxdtet, s.dpydtet,
                             float(s.ier), float(s.idir), float(RPATH.nraypt(1))};
          out.insert(out.end(), std::begin(v), std::end(v));
          for (int k = 1; k <= RPATH.nraypt(1); ++k)
            for (int c = 1; c <= 3; ++c) out.push_back(RPATH.raypt(c, k, 1));
          RPATH.nraypt(1) = 0;
        }
    return out;
  };
  const LookupIsa was = lookup_isa();
  ASSERT_TRUE(set_lookup_isa(LookupIsa::scalar));
  const std::vector<float> base = fan();
  for (const LookupIsa isa : {LookupIsa::avx2, LookupIsa::avx512}) {
    if (!set_lookup_isa(isa)) continue;
    const std::vector<float> got = fan();
    ASSERT_EQ(got.size(), base.size()) << int(isa);
    EXPECT_EQ(std::memcmp(got.data(), base.data(), sizeof(float) * base.size()), 0) << int(isa);
  }
  set_lookup_isa(was);
}

}  // namespace
