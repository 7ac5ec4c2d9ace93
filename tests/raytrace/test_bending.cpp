#include <gtest/gtest.h>

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <vector>

#include "model/batched_lookup.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "shared/stop.h"
#include "test_approx_fixture.h"

using namespace rt_test;

namespace {

constexpr float V = 5.0f, VPVS = 1.75f;

void uniform_model() {
  make_grid(nodes(-10, 140, 10), nodes(-80, 80, 10), nodes(-10, 80, 10), [](double, double, double) { return V; },
            VPVS);
}

void gradient_model() {
  make_grid(nodes(-40, 140, 10), nodes(-80, 80, 10), nodes(-10, 80, 10),
            [](double, double, double z) { return 4.0 + 0.05 * z; });
}

// Reading 1 of event 1 at station 1, P phase, at the given epicentral distance.
void one_reading(const float* s, float delta) {
  OBSERV.iobsta(1, 1) = 1;
  OBSERV.iphs(1, 1) = 0;
  OBSERV.stn(1).set("STA1");
  for (int a = 1; a <= 3; ++a) OBSERV.stxyz(a, 1) = s[a - 1];
  HYPINV.delta(1, 1) = delta;
}

// Stored ray 1 := the given points.
void store_ray(std::initializer_list<std::array<float, 3>> pts) {
  int k = 0;
  for (const auto& p : pts) {
    ++k;
    for (int a = 1; a <= 3; ++a) RPATH.raypt(a, k, 1) = p[a - 1];
  }
  RPATH.nraypt(1) = k;
}

class Bending : public ::testing::Test {
 protected:
  void SetUp() override {
    reset();
    typical_controls();
  }
  // Arc search then bending of reading 1; returns the bent time.
  float bend(const float* e, const float* s, int nitpb, int& iter, float* art = nullptr) {
    float tt, t0;
    int kc = 0, kd = 0;
    RAYWEB(1, 0, e[0], e[1], e[2], s[0], s[1], s[2], t0, 0, kc, kd);
    if (art) *art = t0;
    MINIMA(1, 0, tt, nitpb, iter);
    return tt;
  }
};

}  // namespace

// Zero gradient everywhere: bending leaves the straight line, one sweep, distance over velocity.
TEST_F(Bending, UniformModelKeepsTheStraightLine) {
  uniform_model();
  struct Chord {
    float e[3], s[3];
  };
  const Chord chords[] = {
      {{0, 0, 10}, {60, 0, 0}}, {{100, 30, 40}, {0, -20, 0}}, {{20, 5, 30}, {20, 5, 0}}, {{7, 7, 7}, {7, 7, 7}}};
  for (const Chord& c : chords) {
    one_reading(c.s, 10.0f);
    float tt;
    PATH(1, 1, c.e[0], c.e[1], c.e[2], tt);
    const double d = std::sqrt(std::pow(double(c.s[0]) - c.e[0], 2) + std::pow(double(c.s[1]) - c.e[1], 2) +
                               std::pow(double(c.s[2]) - c.e[2], 2));
    EXPECT_NEAR(tt, d / V, 1e-6 * (1 + d));
    EXPECT_EQ(RPATH.ttpath(1), tt);
    for (int k = 1; k <= RPATH.nraypt(1); ++k) {
      const double f = RPATH.nraypt(1) > 1 ? double(k - 1) / (RPATH.nraypt(1) - 1) : 0;
      for (int a = 1; a <= 3; ++a)
        EXPECT_NEAR(RPATH.raypt(a, k, 1), c.e[a - 1] + f * (double(c.s[a - 1]) - c.e[a - 1]), 1e-4);
    }
  }
  EXPECT_EQ(UPB.npbcal, 4);
  EXPECT_EQ(UPB.pbits, 4.0f);  // one sweep each: nothing to gain
}

// v = 4 + 0.05 z: the bent time lies just above the exact first arrival, for chords up to 120 km.
TEST_F(Bending, GradientModelApproachesTheExactTimeFromAbove) {
  gradient_model();
  const float e[3] = {0, 0, 10};
  struct Station {
    float x, y, z;
  };
  const Station stations[] = {{10, 0, 0}, {30, 0, 0}, {60, 0, 0}, {90, 0, 0}, {120, 0, 0}, {48, 36, 0}, {5, 5, 40}};
  for (const Station& st : stations) {
    const float s[3] = {st.x, st.y, st.z};
    int iter;
    float art;
    const float tt = bend(e, s, 20, iter, &art);
    const double exact = linear_gradient_time(4.0, 0.05, e[0], e[1], e[2], s[0], s[1], s[2]);
    EXPECT_GE(tt, exact - 1e-5) << st.x;
    EXPECT_LE(tt, exact + 0.003) << st.x;
    EXPECT_LE(tt, art + 1e-3) << st.x;
  }
}

// Sweep limits, convergence and rejection on one 60 km ray in the gradient model.
TEST_F(Bending, SweepCountsConvergenceAndRejection) {
  gradient_model();
  const float e[3] = {0, 0, 10}, s[3] = {60, 0, 0};
  int iter;
  float art;

  // No sweep: the arc path with its mean-slowness time, never below the arc time.
  const float t0 = bend(e, s, 0, iter, &art);
  EXPECT_EQ(iter, 0);
  EXPECT_GT(t0, art);
  const float z_mid = RPATH.raypt(3, 65, 1);

  // A negative limit never converges: every sweep is made.
  CONTRL.tlim = -1.0f;
  const float t4 = bend(e, s, 4, iter);
  EXPECT_EQ(iter, 4);
  EXPECT_LT(t4, t0);
  EXPECT_NE(RPATH.raypt(3, 65, 1), z_mid);

  // Sweeping on once the time has stopped falling: the first slower sweep is rejected and
  // the result is the path before it, with its own time; the rejected sweep counts.
  const int limit = 1000;
  bend(e, s, limit, iter);
  const int rejected = iter;
  ASSERT_GT(rejected, 1);
  ASSERT_LT(rejected, limit);
  const float tr = bend(e, s, limit, iter);
  std::vector<float> zr;
  for (int k = 1; k <= RPATH.nraypt(1); ++k) zr.push_back(RPATH.raypt(3, k, 1));
  const float tb = bend(e, s, rejected - 1, iter);
  ASSERT_EQ(iter, rejected - 1);
  EXPECT_EQ(tr, tb);
  for (int k = 1; k <= RPATH.nraypt(1); ++k) EXPECT_EQ(RPATH.raypt(3, k, 1), zr[k - 1]) << k;

  EXPECT_EQ(UPB.npbcal, 5);
  EXPECT_EQ(UPB.pbits, float(4 + 3 * rejected - 1));
}

// A path of two points has nothing to move: one sweep, the trapezoid time of the segment.
TEST_F(Bending, TwoPointPathTakesOneSweep) {
  gradient_model();
  store_ray({{0, 0, 0}, {0.5f, 0, 10}});
  float tt;
  int iter;
  MINIMA(1, 0, tt, 10, iter);
  EXPECT_EQ(iter, 1);
  const double len = std::sqrt(0.25 + 100.0);
  EXPECT_NEAR(tt, 0.5 * len * (1 / 4.0 + 1 / 4.5), 1e-6);
}

// A bend whose circle cannot span its chord leaves the point where it is.
TEST_F(Bending, CurvatureTooStrongForTheChordLeavesThePoint) {
  make_grid(nodes(-1, 3, 1), nodes(-1, 1, 1), nodes(5, 10, 1), [](double, double, double z) { return 0.2 + (z - 5); });
  store_ray({{0, 0, 5}, {1, 0, 5}, {2, 0, 5}});
  float tt;
  int iter;
  ASSERT_NO_THROW(MINIMA(1, 0, tt, 10, iter));
  EXPECT_EQ(iter, 1);
  EXPECT_EQ(RPATH.raypt(3, 2, 1), 5.0f);
  EXPECT_NEAR(tt, 2.0 / 0.2, 1e-5);
}

// A Q run returns t* along the bent path, the integral of ds over the second-set values.
TEST_F(Bending, QRunReturnsTstar) {
  uniform_model();
  const float e[3] = {0, 0, 10}, s[3] = {60, 0, 0};
  const double d = std::sqrt(3600.0 + 100.0);
  for (int iuseq : {1, 2}) {
    CONTRL.iuseq = iuseq;
    int iter;
    const float tt = bend(e, s, 10, iter);
    EXPECT_NEAR(tt, d / (V / VPVS), 1e-4) << iuseq;
  }
  // After a rejected sweep t* is that of the path returned.
  gradient_model();
  CONTRL.iuseq = 1;
  CONTRL.tlim = -1.0f;
  int iter;
  const float ts = bend(e, s, 1000, iter);
  ASSERT_GT(iter, 1);
  ASSERT_LT(iter, 1000);
  const int rejected = iter;
  const float ts1 = bend(e, s, rejected - 1, iter);
  EXPECT_EQ(ts, ts1);
}

// Without bending, PATH returns the arc time and keeps the winning arc for the reading.
TEST_F(Bending, PathWithoutBendingReturnsTheArcTime) {
  gradient_model();
  CONTRL.i3d = 0;
  const float e[3] = {0, 0, 10}, s[3] = {60, 0, 0};
  one_reading(s, 60.0f);
  float tt;
  PATH(1, 1, e[0], e[1], e[2], tt);
  float art;
  int kc = 0, kd = 0;
  RAYWEB(2, 0, e[0], e[1], e[2], s[0], s[1], s[2], art, 0, kc, kd);
  EXPECT_EQ(tt, art);
  EXPECT_EQ(RPATH.ttpath(1), art);
  EXPECT_EQ(FASTRC.kcurv(1, 1), kc);
  EXPECT_EQ(FASTRC.kdip(1, 1), kd);
  EXPECT_EQ(UPB.npbcal, 0);
}

// The time and t* of a trial path are the literal sums over its segments, point count by
// point count (whole vectors and every tail), on every instruction set the processor has.
TEST_F(Bending, TravelTimesAreTheLiteralSumsOnEveryInstructionSet) {
  auto literal = [](const Table<float, MAXPATH>& v) {
    float s = 0.0f;
    for (int k = 2; k <= PATHM.npp; ++k) {
      const double ex = double(TEMP.xt(k)) - TEMP.xt(k - 1), ey = double(TEMP.yt(k)) - TEMP.yt(k - 1),
                   ez = double(TEMP.zt(k)) - TEMP.zt(k - 1);
      s = float(double(s) + std::sqrt(ex * ex + ey * ey + ez * ez) * (1.0 / v(k - 1) + 1.0 / v(k)));
    }
    return float(0.5 * s);
  };
  for (int k = 1; k <= MAXPATH; ++k) {
    TEMP.xt(k) = float(0.37 * k + 0.01 * std::sin(3.0 * k));
    TEMP.yt(k) = float(-0.21 * k + 0.3 * std::cos(1.7 * k));
    TEMP.zt(k) = float(5.0 + 0.05 * k * std::sin(0.3 * k));
    PATHM.vpb(k) = float(5.0 + 0.7 * std::sin(2.3 * k));
    PATHM.vqb(k) = float(2.9 + 0.3 * std::cos(1.1 * k));
  }
  const LookupIsa best = lookup_isa();
  for (const LookupIsa isa : {LookupIsa::scalar, LookupIsa::avx2, LookupIsa::avx512}) {
    if (!set_lookup_isa(isa)) continue;
    for (int npp : {0, 1, 2, 3, 4, 5, 6, 8, 9, 17, 64, 65, 129, MAXPATH}) {
      PATHM.npp = npp;
      TRAVEL();
      QTRAVEL();
      EXPECT_EQ(std::bit_cast<uint32_t>(PATHM.ttp), std::bit_cast<uint32_t>(literal(PATHM.vpb))) << npp;
      EXPECT_EQ(std::bit_cast<uint32_t>(PATHM.tstar), std::bit_cast<uint32_t>(literal(PATHM.vqb))) << npp;
    }
  }
  set_lookup_isa(best);
}
