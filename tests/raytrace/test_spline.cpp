// Squared slowness from the cubic B-spline: exact for affine node values, the smoothing of
// quadratic ones, continuity across cells, the failure codes, what each call leaves alone,
// and the evaluation's bits against the family's literal composition.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <random>

#include "model/batched_lookup.h"
#include "shooting_fixture.h"

// The evaluation's vectors pass only between inlined functions.
#pragma GCC diagnostic ignored "-Wpsabi"

using namespace shooting_test;

namespace {

class Spline : public ShootingTest {
 protected:
  void SetUp() override {
    ShootingTest::SetUp();
    build_model([](float, float, float) { return 5.0f; }, 2.0f);
  }
};

// Points spread over the evaluation region (x, y in -60..60, z in -6..56), cell borders included.
std::vector<std::array<float, 3>> points() {
  std::vector<std::array<float, 3>> p = {{-60, -60, -6}, {60, 60, 56}, {0, 0, 0}, {1, 3, 5}, {-59.9f, 12.3f, 55.9f}};
  std::mt19937 gen(7);
  std::uniform_real_distribution<float> xy(-60, 60), z(-6, 56);
  for (int i = 0; i < 40; ++i) p.push_back({xy(gen), xy(gen), z(gen)});
  return p;
}

TEST_F(Spline, AffineNodeValuesAreReproducedWithTheirGradient) {
  const double a = 5.0, bx = 0.01, by = -0.02, bz = 0.03;
  set_nodes([&](float x, float y, float z) { return float(a + bx * x + by * y + bz * z); });
  for (const auto& [x, y, z] : points()) {
    const Eval e = evaluate(x, y, z);
    ASSERT_EQ(e.ier, 0);
    const double w = a + bx * x + by * y + bz * z;
    const double w3 = w * w * w, w4 = w3 * w;
    EXPECT_NEAR(e.u, 1.0 / (w * w), 1e-6 / (w * w)) << x << " " << y << " " << z;
    // u = w^-2 with w affine: first derivatives -2b/w^3, second 6 b b' / w^4 (w'' = 0).
    EXPECT_NEAR(e.ux, -2 * bx / w3, 2e-5 * 2 * 0.03 / w3);
    EXPECT_NEAR(e.uy, -2 * by / w3, 2e-5 * 2 * 0.03 / w3);
    EXPECT_NEAR(e.uz, -2 * bz / w3, 2e-5 * 2 * 0.03 / w3);
    // w'' is zero up to the rounding of the node values (half a unit in the last place of
    // about 5, over four nodes, per spacing squared).
    const double tol = 2 / w3 * (4 * 2.4e-7 / 4.0);
    EXPECT_NEAR(e.uxx, 6 * bx * bx / w4, tol);
    EXPECT_NEAR(e.uyy, 6 * by * by / w4, tol);
    EXPECT_NEAR(e.uzz, 6 * bz * bz / w4, tol);
    EXPECT_NEAR(e.uxy, 6 * bx * by / w4, tol);
    EXPECT_NEAR(e.uxz, 6 * bx * bz / w4, tol);
    EXPECT_NEAR(e.uyz, 6 * by * bz / w4, tol);
  }
}

TEST_F(Spline, QuadraticNodeValuesAreSmoothedByASixthOfTheSpacingSquaredTimesTwo) {
  // Node values c + k x^2 give the spline c + k (x^2 + h^2/3), slope 2kx, curvature 2k.
  const double c = 5.0, k = 0.001, h = 2.0;
  for (int axis = 0; axis < 3; ++axis) {
    set_nodes([&](float x, float y, float z) {
      const double s = axis == 0 ? x : axis == 1 ? y : z;
      return float(c + k * s * s);
    });
    for (const auto& pt : points()) {
      const Eval e = evaluate(pt[0], pt[1], pt[2]);
      ASSERT_EQ(e.ier, 0);
      const double s = pt[axis];
      const double w = c + k * (s * s + h * h / 3), dw = 2 * k * s, ddw = 2 * k;
      const double g[3] = {e.ux, e.uy, e.uz}, gg[3] = {e.uxx, e.uyy, e.uzz};
      EXPECT_NEAR(1.0 / std::sqrt(e.u), w, 2e-6 * w);
      EXPECT_NEAR(g[axis], -2 * dw / (w * w * w), 1e-5 * 2 * 0.12 / (w * w * w));
      EXPECT_NEAR(gg[axis], 2 / (w * w * w) * (3 * dw * dw / w - ddw), 2e-4 * 2 * ddw / (w * w * w));
      for (int o = 0; o < 3; ++o)
        if (o != axis) EXPECT_NEAR(g[o], 0.0, 5e-9);  // rounded weights that cancel
    }
  }
}

// The spline and its nine derivatives of a block, in VITEST's order.
std::array<float, 10> all_members(float tx, float ty, float tz, const SplBlock& c) {
  std::array<float, 10> r;
  r[0] = BSP3(tx, ty, tz, c);
  r[1] = BSP3S1(tx, ty, tz);
  r[2] = BSP3T1(tx, ty, tz);
  r[3] = BSP3V1(tx, ty, tz, c);
  r[4] = BSP3S2(tx, ty, tz);
  r[5] = BSP3T2(tx, ty, tz);
  r[6] = BSP3V2(tx, ty, tz, c);
  r[7] = BSP3ST(tx, ty, tz);
  r[8] = BSP3SV(tx, ty, tz);
  r[9] = BSP3TV(tx, ty, tz);
  return r;
}

TEST_F(Spline, ValueAndDerivativesAreContinuousAcrossCellBorders) {
  // Five node planes along one axis: the last cell at fraction 1 meets the next at fraction 0.
  std::mt19937 gen(3);
  std::uniform_real_distribution<float> val(3.0f, 7.0f);
  float n[5][4][4];
  for (auto& a : n)
    for (auto& b : a)
      for (float& v : b) v = val(gen);
  for (int axis = 0; axis < 3; ++axis) {
    SplBlock lo, hi;
    for (int a = 1; a <= 4; ++a)
      for (int b = 1; b <= 4; ++b)
        for (int d = 1; d <= 4; ++d) {
          int ix[3] = {a, b, d};
          const int m = ix[axis], p = ix[(axis + 1) % 3], q = ix[(axis + 2) % 3];
          lo(a, b, d) = n[m - 1][p - 1][q - 1];
          hi(a, b, d) = n[m][p - 1][q - 1];
        }
    float t1[3] = {0.3f, 0.6f, 0.8f}, t0[3] = {0.3f, 0.6f, 0.8f};
    t1[axis] = 1.0f;
    t0[axis] = 0.0f;
    const auto l = all_members(t1[0], t1[1], t1[2], lo);
    const auto h = all_members(t0[0], t0[1], t0[2], hi);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(l[i], h[i], 2e-5f * (1 + std::fabs(h[i]))) << axis << " member " << i;
  }
}

TEST_F(Spline, WeightsOfTheXStageAtTheCellEnds) {
  struct Case {
    float tx;
    float w[4];
  };
  for (const Case c : {Case{0.0f, {1 / 6.f, 4 / 6.f, 1 / 6.f, 0}}, Case{1.0f, {0, 1 / 6.f, 4 / 6.f, 1 / 6.f}}})
    for (int a = 0; a < 4; ++a) {
      float r[4] = {0, 0, 0, 0};
      r[a] = 1.0f;
      EXPECT_NEAR(BSP1(c.tx, r[0], r[1], r[2], r[3]), c.w[a], 1e-7f) << c.tx << " " << a;
    }
}

TEST_F(Spline, PointsOutsideTheRegionGiveTheCodeOfTheFirstFailingAxis) {
  const UMOD3D_t& g = UMOD3D;
  const float inf = std::numeric_limits<float>::infinity();
  const float xlo = std::nextafter(g.xu(3), -inf), xhi = std::nextafter(g.xu(g.nxu - 2), inf);
  const float ylo = std::nextafter(g.yu(3), -inf), yhi = std::nextafter(g.yu(g.nyu - 2), inf);
  const float zlo = std::nextafter(g.zu(3), -inf), zhi = std::nextafter(g.zu(g.nzu - 2), inf);
  struct Case {
    float x, y, z;
    int ier;
  };
  for (const Case c : {Case{xlo, 0, 0, 108}, Case{xhi, 0, 0, 109}, Case{0, ylo, 0, 110}, Case{0, yhi, 0, 111},
                       Case{0, 0, zlo, 112}, Case{0, 0, zhi, 113}, Case{xlo, yhi, zhi, 108}, Case{xhi, ylo, 0, 109},
                       Case{0, yhi, zlo, 111}, Case{std::nanf(""), 0, 0, 109},
                       Case{g.xu(3), g.yu(g.nyu - 2), g.zu(3), 0}}) {
    const Eval e = evaluate(c.x, c.y, c.z);
    EXPECT_EQ(e.ier, c.ier) << c.x << " " << c.y << " " << c.z;
    if (c.ier) {  // nothing written
      EXPECT_EQ(e.u, -1.0f);
      EXPECT_EQ(e.ux, -1.0f);
      EXPECT_EQ(e.uyz, -1.0f);
    }
  }
}

TEST_F(Spline, LowerLevelsLeaveTheHigherOutputsAloneAndAgreeOnTheRest) {
  set_nodes([](float x, float y, float z) { return 5.0f + 0.01f * x + 0.0003f * y * y - 0.02f * z; });
  const Eval e0 = evaluate(3.3f, -7.1f, 12.9f, 0), e1 = evaluate(3.3f, -7.1f, 12.9f, 1),
             e2 = evaluate(3.3f, -7.1f, 12.9f, 2);
  EXPECT_EQ(e0.ux, -1.0f);
  EXPECT_EQ(e0.uz, -1.0f);
  EXPECT_EQ(e1.uxx, -1.0f);
  EXPECT_EQ(e1.uyz, -1.0f);
  EXPECT_NE(e2.uyy, -1.0f);
  // The value and gradient do not depend on what else is asked for (the integrator reuses an
  // end point's evaluation as the next step's start).
  EXPECT_EQ(e0.u, e2.u);
  EXPECT_EQ(e1.u, e2.u);
  EXPECT_EQ(e1.ux, e2.ux);
  EXPECT_EQ(e1.uy, e2.uy);
  EXPECT_EQ(e1.uz, e2.uz);
}

TEST_F(Spline, PhaseKindOneReadsTheSecondSet) {
  set_nodes([](float, float, float) { return 5.0f; }, [](float, float, float) { return 2.5f; });
  for (const auto& [iphs, v] : {std::pair{0, 5.0f}, std::pair{1, 2.5f}, std::pair{7, 5.0f}})
    EXPECT_FLOAT_EQ(evaluate(1.0f, 2.0f, 30.0f, 0, iphs).u, 1.0f / (v * v)) << iphs;
}

TEST_F(Spline, MembersCalledOutOfOrderUseThePartialSumsOfTheLastPoint) {
  std::mt19937 gen(5);
  std::uniform_real_distribution<float> val(3.0f, 7.0f);
  SplBlock a, b;
  for (int i = 1; i <= 4; ++i)
    for (int j = 1; j <= 4; ++j)
      for (int k = 1; k <= 4; ++k) a(i, j, k) = val(gen), b(i, j, k) = val(gen);
  const auto ra = all_members(0.2f, 0.4f, 0.6f, a);
  all_members(0.7f, 0.1f, 0.9f, b);
  // The x-slope member reads the z and y sums kept by the last BSP3, here of block b.
  const float slope_b = BSP3S1(0.2f, 0.4f, 0.6f);
  BSP3(0.7f, 0.1f, 0.9f, a);
  EXPECT_NE(slope_b, ra[1]);
  BSP3(0.2f, 0.4f, 0.6f, a);
  EXPECT_EQ(BSP3S1(0.2f, 0.4f, 0.6f), ra[1]);
}

// The ten outputs and the code, bit for bit.
bool same_bits(const Eval& a, const Eval& b) {
  const float fa[10] = {a.u, a.ux, a.uy, a.uz, a.uxx, a.uyy, a.uzz, a.uxy, a.uxz, a.uyz};
  const float fb[10] = {b.u, b.ux, b.uy, b.uz, b.uxx, b.uyy, b.uzz, b.uxy, b.uxz, b.uyz};
  return a.ier == b.ier && std::memcmp(fa, fb, sizeof fa) == 0;
}
// The outputs of a Field, as VITEST hands them on, with those its level leaves alone at -1.
Eval outputs(const spline_lanes::Field& f, int ider, int ier) {
  Eval e;
  e.ier = ier;
  if (ier != 0) return e;
  e.u = f.u;
  if (ider == 0) return e;
  e.ux = float(f.grad[0]);
  e.uy = float(f.grad[1]);
  e.uz = float(f.grad[2]);
  if (ider == 1) return e;
  e.uxx = float(f.hess[0][0]);
  e.uyy = float(f.hess[1][1]);
  e.uzz = float(f.hess[2][2]);
  e.uxy = float(f.hess[0][1]);
  e.uxz = float(f.hess[0][2]);
  e.uyz = float(f.hess[1][2]);
  return e;
}

// Points for one grid: random ones over the frame (most inside the evaluation region),
// every node along each axis with its neighbouring floats, the ends of the region and the
// floats just outside them, and points outside along one axis or several.
std::vector<std::array<float, 3>> probe_points(unsigned seed) {
  const UMOD3D_t& g = UMOD3D;
  const float inf = std::numeric_limits<float>::infinity();
  std::vector<std::array<float, 3>> p;
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> ux(CADRE.xfmin, CADRE.xfmax), uy(CADRE.yfmin, CADRE.yfmax),
      uz(CADRE.zfmin, CADRE.zfmax);
  for (int i = 0; i < 3000; ++i) p.push_back({ux(gen), uy(gen), uz(gen)});
  const float cy = g.yu(g.nyu / 2) + 0.3f, cz = g.zu(g.nzu / 2) + 0.7f;
  for (int i = 1; i <= g.nxu; ++i)
    for (float x : {std::nextafter(g.xu(i), -inf), g.xu(i), std::nextafter(g.xu(i), inf)}) {
      p.push_back({x, cy, cz});
      p.push_back({x, g.yu(std::min(i, g.nyu)), g.zu(std::min(i, g.nzu))});
    }
  for (int k = 1; k <= g.nzu; ++k)
    for (float z : {std::nextafter(g.zu(k), -inf), g.zu(k), std::nextafter(g.zu(k), inf)}) p.push_back({0.1f, cy, z});
  const float ends[3][2] = {{g.xu(3), g.xu(g.nxu - 2)}, {g.yu(3), g.yu(g.nyu - 2)}, {g.zu(3), g.zu(g.nzu - 2)}};
  for (int axis = 0; axis < 3; ++axis)
    for (int hi = 0; hi < 2; ++hi)
      for (float v : {ends[axis][hi], std::nextafter(ends[axis][hi], hi ? inf : -inf)}) {
        std::array<float, 3> q = {0.2f, cy, cz};
        q[axis] = v;
        p.push_back(q);
      }
  for (const std::array<float, 3> q : {std::array<float, 3>{-1e4f, 1e4f, 1e4f}, {1e4f, -1e4f, 0.0f},
                                       {0.0f, 1e4f, -1e4f}, {std::nanf(""), 0.0f, 0.0f}, {0.0f, 0.0f, inf}})
    p.push_back(q);
  return p;
}

struct GridCase {
  const char* what;
  float d, bld;
};
// Spacings of a power of two (quotients by the cell sizes become products) and not, the
// latter with map steps that lag their nodes (fractions above 1), and a map step that is no
// power of two.
const GridCase GRIDS[] = {{"2 km", 2.0f, 1.0f}, {"1.5 km", 1.5f, 1.0f}, {"0.7 km, map step 0.75", 0.7f, 0.75f}};

// The literal evaluation is VITEST on the scalar kernel: the members of the family composed
// one by one; every other instruction set evaluates on lanes.
class SplineBits : public Spline {
 protected:
  const LookupIsa isa_before = lookup_isa();
  void TearDown() override {
    set_lookup_isa(isa_before);
    Spline::TearDown();
  }
  // Random node values in both sets.
  static void random_nodes(unsigned seed) {
    std::mt19937 gen(seed);
    std::uniform_real_distribution<float> v(3.0f, 7.0f);
    set_nodes([&](float, float, float) { return v(gen); }, [&](float, float, float) { return v(gen) / 1.7f; });
  }
  static Eval literal(float x, float y, float z, int ider, int iphs = 0) {
    const LookupIsa isa = lookup_isa();
    set_lookup_isa(LookupIsa::scalar);
    const Eval e = evaluate(x, y, z, ider, iphs);
    set_lookup_isa(isa);
    return e;
  }
};

TEST_F(SplineBits, EvaluationOnLanesGivesTheBitsOfTheFamilyAtEveryPoint) {
  bool lanes = false;
  for (const GridCase& gc : GRIDS) {
    build_model([](float, float, float) { return 5.0f; }, gc.d, gc.bld, [](float, float, float) { return 3.0f; });
    random_nodes(11);
    const auto pts = probe_points(5);
    for (const LookupIsa isa : {LookupIsa::avx2, LookupIsa::avx512}) {
      if (!set_lookup_isa(isa)) continue;
      lanes = true;
      for (const auto& [x, y, z] : pts)
        for (int iphs : {0, 1, 2})
          for (int ider : {0, 1, 2}) {
            const Eval want = literal(x, y, z, ider, iphs), got = evaluate(x, y, z, ider, iphs);
            ASSERT_TRUE(same_bits(got, want)) << gc.what << " isa " << int(isa) << " at " << x << " " << y << " "
                                              << z << " iphs " << iphs << " ider " << ider << ": ier " << got.ier
                                              << " / " << want.ier << ", u " << got.u << " / " << want.u;
          }
    }
  }
  if (!lanes) GTEST_SKIP() << "the processor has no instruction set the lanes run on";
}

// The integrator's pair on lanes (compiled here for any x86-64 processor): the gradient at a
// midpoint and everything at an end point, in one cell, in neighbouring cells, and with
// either point outside the region (a failing midpoint leaves the end point unevaluated).
// The widened blocks stand from one pair to the next as during a ray: every other pair lies
// near the one before, in its cells or next to them.
TEST_F(SplineBits, PairOfEvaluationsGivesTheBitsOfTwo) {
  build_model([](float, float, float) { return 5.0f; }, 2.0f, 1.0f);
  random_nodes(3);
  std::mt19937 gen(9);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f), far(-70.0f, 70.0f);
  spline_lanes::WideBlock blocks[2];
  float prev[3] = {0.0f, 0.0f, 25.0f};
  for (int n = 0; n < 4000; ++n) {
    const bool near = n % 2 == 1;
    const float a[3] = {near ? prev[0] + 0.3f * u(gen) : far(gen), near ? prev[1] + 0.3f * u(gen) : far(gen),
                        near ? prev[2] + 0.3f * u(gen) : 25.0f + 0.5f * far(gen)};
    std::copy(a, a + 3, prev);
    // b: near a (mostly the same cell), or anywhere.
    const float s = n % 3 == 0 ? 40.0f : 0.2f;
    const float b[3] = {a[0] + s * u(gen), a[1] + s * u(gen), a[2] + s * u(gen)};
    spline_lanes::Field fa, fb;
    fa.u = fb.u = -1.0f;
    int iera = -1, ierb = -1;
    spline_lanes::evaluate_pair(0, spline_lanes::V4{a[0], a[1], a[2], 0.0}, fa, iera,
                                spline_lanes::V4{b[0], b[1], b[2], 0.0}, fb, ierb, blocks);
    ASSERT_TRUE(same_bits(outputs(fa, 1, iera), literal(a[0], a[1], a[2], 1))) << "a " << a[0] << " " << a[1] << " " << a[2];
    if (iera != 0) {
      EXPECT_EQ(ierb, -1);
      EXPECT_EQ(fb.u, -1.0f);
      continue;
    }
    ASSERT_TRUE(same_bits(outputs(fb, 2, ierb), literal(b[0], b[1], b[2], 2))) << "b " << b[0] << " " << b[1] << " " << b[2];
    if (ierb != 0) EXPECT_EQ(fb.u, -1.0f);
  }
}

}  // namespace
