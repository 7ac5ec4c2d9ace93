// The shooting ray integrator: straight rays, conserved slowness, the closed-form time of a
// linear-gradient medium reached by a Newton search on the start angles, and the failure codes.
#include <cmath>

#include "raytrace/shooting_angles.h"
#include "shooting_fixture.h"

using namespace shooting_test;

namespace {

constexpr double PI = 3.14159265358979;

class Ray2Test : public ShootingTest {};

TEST_F(Ray2Test, UniformMediumGivesStraightRayAndClosedFormDerivatives) {
  const float v = 5.0f;
  build_model([&](float, float, float) { return v; });
  RAYDE.ampr = 1.0f;
  const float tet = float(120.0 * PI / 180.0), phi = float(30.0 * PI / 180.0);
  const float xs = 3.0f, ys = -2.0f, zs = 20.0f, zps = 0.0f;
  Shot s = shoot(tet, phi, xs, ys, zs, zps, 0.0f, 1);
  ASSERT_EQ(s.ier, 0);
  EXPECT_EQ(s.idir, 1);
  const double st = std::sin(double(tet)), ct = std::cos(double(tet));
  const double sp = std::sin(double(phi)), cp = std::cos(double(phi));
  // The ray keeps its start slowness and runs along the start direction.
  EXPECT_NEAR(s.pxps, st * cp / v, 1e-6);
  EXPECT_NEAR(s.pyps, st * sp / v, 1e-6);
  EXPECT_NEAR(s.pzps, ct / v, 1e-6);
  EXPECT_EQ(s.pxps, s.pxtir);
  const int n = RPATH.nraypt(1);
  ASSERT_GE(n, 3);
  const float ze = RPATH.raypt(3, n, 1);
  EXPECT_LE(ze, zps);
  const double len = (zs - ze) / -ct;  // ray length to the end point
  for (int k = 1; k <= n; ++k) {
    const double l = (zs - RPATH.raypt(3, k, 1)) / -ct;
    EXPECT_NEAR(RPATH.raypt(1, k, 1), xs + l * st * cp, 2e-4);
    EXPECT_NEAR(RPATH.raypt(2, k, 1), ys + l * st * sp, 2e-4);
  }
  EXPECT_EQ(s.xps, RPATH.raypt(1, n, 1));
  EXPECT_EQ(s.yps, RPATH.raypt(2, n, 1));
  // Every step adds its length over v, the last one only half of it (h0/16 of h0/8).
  const double h0 = 1.0, last = h0 / 8.0 / v;
  EXPECT_NEAR(s.tps, (len - last / 2.0) / v, 1e-4);
  // Ends 1/8 of a full step past the plane at most.
  EXPECT_GT(ze, zps - h0 / 8.0 / v * 1.0001);
  // Paraxial derivatives of a uniform medium.
  EXPECT_NEAR(s.dxdphi, -len * st * sp, 2e-4);
  EXPECT_NEAR(s.dydphi, len * st * cp, 2e-4);
  EXPECT_NEAR(s.dpxdphi, -st * sp / v, 1e-6);
  EXPECT_NEAR(s.dpydphi, st * cp / v, 1e-6);
  EXPECT_NEAR(s.dxdtet, len * cp / ct, 2e-4);
  EXPECT_NEAR(s.dydtet, len * sp / ct, 2e-4);
  EXPECT_NEAR(s.dpxdtet, ct * cp / v, 1e-6);
  EXPECT_NEAR(s.dpydtet, ct * sp / v, 1e-6);
}

TEST_F(Ray2Test, DepthOnlyModelConservesHorizontalSlownessExactly) {
  // Node values set directly: the trilinear sampling of the velocity grid leaves traces of x
  // and y in the last bit.
  build_model([](float, float, float) { return 5.0f; });
  set_nodes([](float, float, float z) { return 4.0f + 0.02f * z + 0.001f * z * z; });
  RAYDE.ampr = 2.0f;
  for (float tetd : {100.0f, 135.0f, 160.0f}) {
    Shot s = shoot(float(tetd * PI / 180.0), 1.0f, 0.0f, 0.0f, 40.0f, 0.0f);
    ASSERT_EQ(s.ier, 0) << tetd;
    // Along x the spline's slope is a difference of equal values, so exactly zero; along y
    // it is a sum of rounded weights that cancel to within a few units of the last place.
    EXPECT_EQ(s.pxps, s.pxtir) << tetd;
    EXPECT_NEAR(s.pyps, s.pytir, 4e-7 * std::fabs(s.pytir)) << tetd;
    // And the ray's slowness stays on the eikonal |p|^2 = u at the end point.
    const Eval e = evaluate(s.xps, s.yps, 0.0f, 0);
    ASSERT_EQ(e.ier, 0);
    const double p2 = double(s.pxps) * s.pxps + double(s.pyps) * s.pyps + double(s.pzps) * s.pzps;
    EXPECT_NEAR(p2, e.u, 2e-3 * e.u) << tetd;
  }
}

// Newton search over the start angles, as the shooting driver does it, to a station. The
// end point lies at or just past the plane, so the plane point moves in small jumps with the
// angles: the search keeps the shot of least miss and accepts it within `accept` km.
struct Hit {
  int ier = -1;
  double t = 0, miss = 1e30;
};
Hit search(float xs, float ys, float zs, float xst, float yst, float zst, double accept) {
  const double dx = xst - xs, dy = yst - ys, dz = zst - zs;
  const double r = std::sqrt(dx * dx + dy * dy + dz * dz);
  float tet = float(std::acos(dz / r)), phi = float(std::atan2(dy, dx));
  const float delta = float(std::sqrt(dx * dx + dy * dy));
  Hit h;
  for (int iter = 1; iter <= 15; ++iter) {
    Shot s = shoot(tet, phi, xs, ys, zs, zst, delta);
    if (s.ier != 0) return Hit{s.ier};
    const double ex = xst - s.xps, ey = yst - s.yps;
    const double miss = std::sqrt(ex * ex + ey * ey);
    float dtet, dphi;
    TIRAJU(dtet, dphi, xst, yst, s.xps, s.yps, s.dxdphi, s.dydphi, s.dxdtet, s.dydtet);
    if (miss < h.miss) {
      // Paraxial correction of the time from the plane point to the station.
      const double dpx = double(dtet) * s.dpxdtet + double(dphi) * s.dpxdphi;
      const double dpy = double(dtet) * s.dpydtet + double(dphi) * s.dpydphi;
      h.t = s.tps + ex * s.pxps + ey * s.pyps + 0.5 * (ex * dpx + ey * dpy);
      h.miss = miss;
    }
    tet += std::fmax(-0.0873f, std::fmin(0.0873f, dtet));
    phi += std::fmax(-0.0873f, std::fmin(0.0873f, dphi));
  }
  h.ier = h.miss <= accept ? 0 : -2;
  return h;
}

TEST_F(Ray2Test, NewtonSearchInLinearGradientMatchesClosedFormTime) {
  const double v0 = 4.0, g = 0.08;
  build_model([&](float, float, float z) { return float(v0 + g * z); });
  struct Case {
    float xs, ys, zs, xst, yst;
  };
  for (float ampr : {0.5f, 2.0f}) {
    RAYDE.ampr = ampr;
    for (const Case c : {Case{0, 0, 10, 30, 0}, Case{-10, 5, 25, 35, -20}, Case{5, 5, 40, -45, 30},
                         Case{0, 0, 2, 3, 4}}) {
      // The last step of a ray moves ampr/8 times the slowness.
      const Hit h = search(c.xs, c.ys, c.zs, c.xst, c.yst, 0.0f, ampr / 8.0 / v0);
      ASSERT_EQ(h.ier, 0) << c.xst << " ampr " << ampr << " miss " << h.miss;
      const double v1 = v0 + g * c.zs, v2 = v0;
      const double R2 = double(c.xst - c.xs) * (c.xst - c.xs) + double(c.yst - c.ys) * (c.yst - c.ys) +
                        double(c.zs) * c.zs;
      const double t = std::acosh(1.0 + g * g * R2 / (2.0 * v1 * v2)) / g;
      // The last step is counted half: at most h0/16 of slowness squared, plus rounding.
      const double bound = ampr / 16.0 / (v2 * v2) + 2e-4;
      EXPECT_NEAR(h.t, t, bound) << c.xst << " ampr " << ampr;
    }
  }
}

}  // namespace
