#include <gtest/gtest.h>

#include <cmath>

#include "raytrace/approx_raytrace.h"
#include "test_approx_fixture.h"

using namespace rt_test;

namespace {

constexpr float V = 5.0f;

void uniform_model() {
  make_grid(nodes(-10, 140, 10), nodes(-80, 80, 10), nodes(-10, 80, 10), [](double, double, double) { return V; });
}

// v = 4 + 0.05 z, reproduced exactly by the trilinear grid.
void gradient_model() {
  make_grid(nodes(-10, 140, 10), nodes(-80, 80, 10), nodes(-10, 80, 10),
            [](double, double, double z) { return 4.0 + 0.05 * z; });
}

// Largest distance of a stored point from the chord.
double off_chord(int no, const float* a, const float* b) {
  double worst = 0;
  const double d[3] = {b[0] - double(a[0]), b[1] - double(a[1]), b[2] - double(a[2])};
  const double dd = d[0] * d[0] + d[1] * d[1] + d[2] * d[2];
  for (int k = 1; k <= RPATH.nraypt(no); ++k) {
    double p[3], t = 0;
    for (int c = 0; c < 3; ++c) p[c] = RPATH.raypt(c + 1, k, no) - double(a[c]);
    if (dd > 0) t = (p[0] * d[0] + p[1] * d[1] + p[2] * d[2]) / dd;
    double r = 0;
    for (int c = 0; c < 3; ++c) r += (p[c] - t * d[c]) * (p[c] - t * d[c]);
    worst = std::max(worst, std::sqrt(r));
  }
  return worst;
}

struct Traced {
  float tt;
  int kcurv, kdip;
};

Traced trace(const float* e, const float* s, int mfast = 0, int kcurv = 0, int kdip = 0, int iphs = 0) {
  Traced r{0.0f, kcurv, kdip};
  RAYWEB(1, iphs, e[0], e[1], e[2], s[0], s[1], s[2], r.tt, mfast, r.kcurv, r.kdip);
  return r;
}

class ApproxRaytrace : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    typical_controls();
  }
};

}  // namespace

TEST(ArcSetup, CountsOfSegmentsAndCurvatureSteps) {
  struct Case {
    float d, scale1, scale2;
    int nh, nseg, npts, ncurv;
  };
  const Case cases[] = {
      {0.0f, 1.0f, 1.0f, 0, 1, 2, 1},       // coincident points: no logarithm of zero
      {1.0f, 1.0f, 1.0f, 0, 1, 2, 1},       // exactly scale1 apart
      {1.5f, 1.0f, 1.0f, 2, 4, 5, 1},       // short chord, a single curvature step
      {10.0f, 1.0f, 2.0f, 4, 16, 17, 3},
      {60.0f, 1.0f, 1.0f, 7, 128, 129, 31},
      {1000.0f, 1.0f, 1.0f, 7, 128, 129, 501},  // halvings capped at 7
      {1.0e30f, 1.0f, 1.0f, 7, 128, 129, 1000000000},  // absurd trial depth: count kept in an int
  };
  for (const Case& c : cases) {
    int nh = -1, nseg = -1, npts = -1, ncurv = -1;
    SETUP(c.d, c.scale1, c.scale2, nh, nseg, npts, ncurv);
    EXPECT_EQ(nh, c.nh) << c.d;
    EXPECT_EQ(nseg, c.nseg) << c.d;
    EXPECT_EQ(npts, c.npts) << c.d;
    EXPECT_EQ(ncurv, c.ncurv) << c.d;
  }
}

// With a unit offset vector and 128 segments the offsets are the arc table itself: the
// program's seven-decimal constants, symmetric and within 1e-7 of the circle.
TEST(ArcSetup, ArcTableHoldsTheProgramsConstants) {
  DipVectors dpv{};
  DipOffsets dsv{};
  dpv(3, 1) = 1.0f;
  CMPDSV(1, 0, 128, dpv, dsv);
  auto arc = [&dsv](int k) { return dsv(3 * (k - 1) + 3, 1); };
  const std::pair<int, float> rows[] = {{2, 0.0342346f},  {3, 0.0676860f},  {9, 0.2528226f},  {17, 0.4617713f},
                                        {33, 0.7674298f}, {49, 0.9427691f}, {57, 0.9857470f}, {64, 0.9997776f},
                                        {65, 1.0f},       {66, 0.9997776f}, {97, 0.7674298f}};
  for (const auto& [k, v] : rows) EXPECT_EQ(arc(k), v) << k;
  for (int k = 2; k <= 128; ++k) {
    EXPECT_EQ(arc(k), arc(130 - k)) << k;
    EXPECT_NEAR(arc(k), (std::sqrt(78961.0 - 6.25 * (k - 65) * (k - 65)) - 231.0) / 50.0, 1e-7) << k;
  }
}

TEST(ArcSetup, DipPlanesArePerpendicularFanFromSideToSideThroughDown) {
  DipVectors dpv{};
  CMPDPV(0, 0, 10, 30, 40, 0, 2.0f, 9, dpv);
  const double ch[3] = {30, 40, -10};
  for (int i = 1; i <= 9; ++i) {
    const double len = std::sqrt(double(dpv(1, i)) * dpv(1, i) + double(dpv(2, i)) * dpv(2, i) +
                                 double(dpv(3, i)) * dpv(3, i));
    EXPECT_NEAR(len, 2.0, 1e-5) << i;
    EXPECT_NEAR(dpv(1, i) * ch[0] + dpv(2, i) * ch[1] + dpv(3, i) * ch[2], 0.0, 1e-4) << i;
    EXPECT_GE(dpv(3, i), 0.0f) << i;  // no plane points up
    if (i > 1) {  // 22.5 degrees between neighbours
      const double dot = double(dpv(1, i)) * dpv(1, i - 1) + double(dpv(2, i)) * dpv(2, i - 1) +
                         double(dpv(3, i)) * dpv(3, i - 1);
      EXPECT_NEAR(dot / 4.0, std::cos(M_PI / 8), 1e-5) << i;
    }
  }
  EXPECT_GT(dpv(3, 5), 1.9f);  // the middle plane is the vertical one
}

// In a uniform model every chord is best travelled straight, at distance over velocity.
TEST_F(ApproxRaytrace, UniformModelGivesTheStraightLine) {
  uniform_model();
  struct Chord {
    float e[3], s[3];
  };
  const Chord chords[] = {
      {{0, 0, 10}, {60, 0, 0}},   {{5, -20, 15}, {45, 10, -1}}, {{100, 30, 40}, {0, -20, 0}},
      {{20, 5, 30}, {20, 5, 0}},  // vertical, more than one curvature step
      {{20, 5, 0}, {20, 5, 30}},  // vertical, going down
      {{3, 3, 3}, {4.5f, 3, 3}},  // four segments, a single curvature step
      {{3, 3, 3}, {3.5f, 3, 3}},  // within scale1
      {{7, 7, 7}, {7, 7, 7}},     // coincident
  };
  for (const Chord& c : chords) {
    const double d = std::sqrt(std::pow(double(c.s[0]) - c.e[0], 2) + std::pow(double(c.s[1]) - c.e[1], 2) +
                               std::pow(double(c.s[2]) - c.e[2], 2));
    const Traced r = trace(c.e, c.s, 0, 7, 4);
    EXPECT_NEAR(r.tt, d / V, 1e-6 * (1 + d)) << d;
    EXPECT_LT(off_chord(1, c.e, c.s), 1e-4) << d;
    for (int a = 1; a <= 3; ++a) {
      EXPECT_EQ(RPATH.raypt(a, 1, 1), c.e[a - 1]);
      EXPECT_NEAR(RPATH.raypt(a, RPATH.nraypt(1), 1), c.s[a - 1], 1e-5);
    }
    if (d <= 2.0 * CONTRL.scale2) {  // no curvature step to try: winner left as it came
      EXPECT_EQ(r.kcurv, 7);
      EXPECT_EQ(r.kdip, 4);
    } else {
      EXPECT_EQ(r.kcurv, 0);
      EXPECT_EQ(r.kdip, 5);
    }
  }
  const float e[3] = {7, 7, 7};
  trace(e, e);
  EXPECT_EQ(RPATH.nraypt(1), 2);
}

// Velocity rising with depth: the best arc bends down in the vertical plane and beats the line.
TEST_F(ApproxRaytrace, GradientModelKeepsTheVerticalPlane) {
  gradient_model();
  const float e[3] = {0, 0, 10};
  for (float x : {20.0f, 60.0f, 110.0f}) {
    const float s[3] = {x, 0, 0};
    const Traced r = trace(e, s);
    EXPECT_EQ(r.kdip, 5) << x;
    EXPECT_GT(r.kcurv, 0) << x;
    const double exact = linear_gradient_time(4.0, 0.05, e[0], e[1], e[2], s[0], s[1], s[2]);
    EXPECT_GT(r.tt, exact - 1e-4) << x;
    EXPECT_LT(r.tt, exact + 0.05) << x;
  }
  EXPECT_EQ(MODINV.nz1, VMOD3D.nz - 1);
}

// The narrowed search tries the neighbours of the remembered winner, clipped to the ranges.
TEST_F(ApproxRaytrace, NarrowedSearchStaysNearTheRememberedArc) {
  gradient_model();
  const float e[3] = {0, 0, 10}, s[3] = {60, 0, 0};
  const Traced full = trace(e, s);
  ASSERT_GT(full.kcurv, 3);
  struct Case {
    int kcurv, kdip, want_kcurv, want_kdip;
  };
  const Case cases[] = {
      {full.kcurv, 5, full.kcurv, 5},           // the same winner again
      {full.kcurv + 3, 5, full.kcurv + 2, 5},  // steps kcurv-1..kcurv+1 only
      {0, 5, 1, 5},                            // from the straight line: step 1 alone
      {full.kcurv, 1, -1, 2},                  // planes clipped below
      {full.kcurv, 9, -1, 8},                  // and above
  };
  for (const Case& c : cases) {
    const Traced r = trace(e, s, 1, c.kcurv, c.kdip);
    if (c.want_kcurv >= 0)
      EXPECT_EQ(r.kcurv, c.want_kcurv) << c.kcurv << " " << c.kdip;
    else
      EXPECT_LE(std::abs(r.kcurv - c.kcurv), 1) << c.kcurv << " " << c.kdip;
    EXPECT_EQ(r.kdip, c.want_kdip) << c.kcurv << " " << c.kdip;
    EXPECT_GE(r.tt, full.tt);
  }
}

// A very strong gradient: the most curved arcs are fastest. The narrowed search may try
// one step beyond the full search's last, and nothing when the range is empty.
TEST_F(ApproxRaytrace, NarrowedCurvatureRangeIsClippedToNcurv) {
  make_grid(nodes(-10, 30, 5), nodes(-20, 20, 5), nodes(0, 40, 5), [](double, double, double z) { return 1.0 + 0.5 * z; });
  const float e[3] = {0, 0, 0}, s[3] = {20, 0, 0};
  const int ncurv = 11;
  Traced r = trace(e, s, 1, ncurv + 1, 5);
  EXPECT_EQ(r.kcurv, ncurv);
  EXPECT_LT(r.tt, 20.0f / 1.0f);
  r = trace(e, s, 1, ncurv + 2, 5);
  EXPECT_EQ(r.kcurv, 0);
  EXPECT_EQ(r.kdip, 5);
  EXPECT_LT(off_chord(1, e, s), 1e-4);
}

// Planes left out: none left gives the straight line; the passes with a single plane find
// it even when the remembered plane came from the control file's nine.
TEST_F(ApproxRaytrace, PlanesLeftByIskipAndTheSinglePlanePasses) {
  gradient_model();
  const float e[3] = {0, 0, 10}, s[3] = {60, 0, 0};
  CONTRL.ndip = 1;
  CONTRL.iskip = 1;
  Traced r = trace(e, s);
  EXPECT_EQ(r.kcurv, 0);
  EXPECT_EQ(r.kdip, 1);
  EXPECT_LT(off_chord(1, e, s), 1e-4);
  CONTRL.iskip = 2147483647;  // far more than the planes: still none, and no overflow
  const Traced none = trace(e, s);
  EXPECT_EQ(none.kcurv, 0);
  EXPECT_EQ(none.tt, r.tt);

  CONTRL.ndip = 9;
  CONTRL.iskip = 4;
  r = trace(e, s);
  EXPECT_EQ(r.kdip, 5);
  EXPECT_GT(r.kcurv, 0);

  CONTRL.ndip = 1;
  CONTRL.iskip = 0;
  const Traced one = trace(e, s);
  EXPECT_EQ(one.kdip, 1);
  EXPECT_GT(one.kcurv, 0);
  r = trace(e, s, 1, one.kcurv, 5);  // remembered middle plane of nine
  EXPECT_EQ(r.kdip, 1);
  EXPECT_EQ(r.kcurv, one.kcurv);
  EXPECT_EQ(r.tt, one.tt);
}

// Velocity rising away from a slow line, the same on both sides: the two side planes give
// identical times, and the later plane wins the tie.
TEST_F(ApproxRaytrace, EqualTimesOnTwoPlanesTakeTheLaterPlane) {
  const float y0 = 1536.0f;  // on the float grid, with the same spacing on both sides
  std::vector<float> ys;
  for (float dy : {-32.0f, -16.0f, -8.0f, 0.0f, 8.0f, 16.0f, 32.0f}) ys.push_back(y0 + dy);
  make_grid(nodes(-10, 50, 10), ys, nodes(0, 40, 10),
            [y0](double, double y, double) { return 3.0 + 0.25 * std::fabs(y - y0); });
  CONTRL.ndip = 3;
  const float e[3] = {0, y0, 5}, s[3] = {40, y0, 5};
  const Traced r = trace(e, s);
  EXPECT_GT(r.kcurv, 0);
  EXPECT_EQ(r.kdip, 3);
  EXPECT_LT(r.tt, 40.0f / 3.0f);
}

// Arc offsets below the float spacing of the coordinates: steps whose points round to the
// same place give equal times, and the lower step (or the straight line) stays.
TEST_F(ApproxRaytrace, EqualTimesOnTwoCurvatureStepsKeepTheLowerStep) {
  const float z0 = 1536.0f, ulp = 1.0f / 8192.0f;
  make_grid(nodes(-1, 2, 1), nodes(-1, 1, 1), nodes(1532, 1540, 4),
            [z0](double, double, double z) { return 5.0 + 0.5 * (z - z0); });
  CONTRL.ndip = 1;
  CONTRL.scale1 = 0.8f;  // two segments: one interior point, at the arc's top
  const float e[3] = {0, 0, z0}, s[3] = {1, 0, z0};
  struct Case {
    float step;  // curvature step in units of the coordinate spacing
    int want_kcurv;
  };
  const Case cases[] = {
      {0.2f, 0},  // steps 1 and 2 both round onto the straight line
      {0.6f, 1},  // steps 1 and 2 both round to one spacing down
  };
  for (const Case& c : cases) {
    CONTRL.scale2 = c.step * ulp;
    const Traced r = trace(e, s, 1, 1, 1);
    EXPECT_EQ(r.kcurv, c.want_kcurv) << c.step;
    EXPECT_EQ(RPATH.nraypt(1), 3);
    EXPECT_EQ(RPATH.raypt(3, 2, 1), c.want_kcurv ? z0 + ulp : z0);
  }
}

// Below the deepest interior node plane the arcs of one curvature step follow the one-step
// offset, anchored by a shift taken once, at the first deep point of the first plane that has one.
TEST_F(ApproxRaytrace, MohoShiftIsSharedByThePlanesOfOneStep) {
  make_grid(nodes(-10, 70, 10), nodes(-40, 40, 10), {-10, 0, 10, 20, 100},
            [](double, double, double z) { return 4.0 + 0.05 * z; });
  CONTRL.i3d = 3;
  CONTRL.ndip = 5;
  const float zmoho = 20.0f;
  const float e[3] = {0, 0, 18}, s[3] = {60, 0, 18};
  const Traced r = trace(e, s);
  ASSERT_EQ(r.kdip, 3) << r.kcurv;
  ASSERT_GT(r.kcurv, 1);
  DipVectors dpv{};
  DipOffsets dsv{};
  int nh, nseg, npts, ncurv;
  SETUP(60.0f, CONTRL.scale1, CONTRL.scale2, nh, nseg, npts, ncurv);
  CMPDPV(e[0], e[1], e[2], s[0], s[1], s[2], CONTRL.scale2, 5, dpv);
  CMPDSV(5, 0, nseg, dpv, dsv);
  // The shift a plane would take at its own first deep point.
  auto own_shift = [&](int plane) {
    for (int k = 2; k < npts; ++k) {
      const float off = dsv(3 * (k - 1) + 3, plane);
      const float z = float(18.0 + double(r.kcurv) * off);
      if (z > zmoho) return float(double(z) - off);
    }
    return -1.0f;
  };
  const float shared = own_shift(2);  // plane 1 is horizontal and never deep
  ASSERT_GT(shared, 0.0f);
  ASSERT_NE(shared, own_shift(3));
  int deep = 0;
  for (int k = 2; k < npts; ++k) {
    const float off = dsv(3 * (k - 1) + 3, 3);
    const float unshifted = float(18.0 + double(r.kcurv) * off);
    if (unshifted > zmoho) {
      ++deep;
      EXPECT_EQ(RPATH.raypt(3, k, 1), float(double(off) + shared)) << k;
    } else {
      EXPECT_EQ(RPATH.raypt(3, k, 1), unshifted) << k;
    }
  }
  EXPECT_GT(deep, 10);

  // A source below that plane: the rule is off.
  const float e2[3] = {0, 0, 25}, s2[3] = {60, 0, 25};
  const Traced r2 = trace(e2, s2);
  ASSERT_GT(r2.kcurv, 0);
  CMPDPV(e2[0], e2[1], e2[2], s2[0], s2[1], s2[2], CONTRL.scale2, 5, dpv);
  CMPDSV(5, 0, nseg, dpv, dsv);
  for (int k = 2; k < npts; ++k)
    EXPECT_EQ(RPATH.raypt(3, k, 1), float(25.0 + double(r2.kcurv) * dsv(3 * (k - 1) + 3, r2.kdip))) << k;
}
