// The shooting ray integrator's plane and frame tests, step halving at the plane, the failure
// codes with their log records, the stored path, and the plane projection.
#include <algorithm>
#include <cmath>
#include <string>

#include "shooting_fixture.h"

using namespace shooting_test;

namespace {

constexpr float PI = 3.14159265f;

class Ray2Failures : public ShootingTest {
 protected:
  // Uniform 5 km/s; the evaluation region runs from -60 to 60 km along x and y, from -6 to
  // 56 km in z; the frame from -64 to 64 and -10 to 60.
  void SetUp() override {
    ShootingTest::SetUp();
    build_model([](float, float, float) { return 5.0f; });
  }
};

TEST_F(Ray2Failures, CodesOfRaysThatNeverReachThePlane) {
  using Lines = std::vector<std::string>;
  struct Case {
    const char* what;
    float xs, ampr;
    int ier;
    Lines log;
  };
  // Horizontal rays along +x at 20 km depth toward a plane at 0 km: step lengths ampr/5 km.
  const Case cases[] = {
      {"leaves the frame in one step", 54.8f, 50.0f, 101,
       {"  rai sort du cadre xfmin,xfmax,zfmin,zfmax ", "       -64.00000        64.00000       -64.00000        64.00000",
        "       -10.00000        60.00000", "  x,y,z         64.80000        0.000000        20.00000"}},
      {"ends a step outside the region", 58.0f, 15.0f, 102,
       {"  vitesse erreur premiere passe          109  rp:             3"}},
      {"midpoint outside the region", 58.0f, 30.0f, 102, {"  vit. erreur deuxieme passe           109  rp:             2"}},
      {"999 steps without a crossing", 0.0f, 0.01f, 100,
       {"  rai ne rencontre pas le plan z=qzs ", "        20.00000        0.000000         1001"}},
      {"source outside the region", 61.0f, 1.0f, 102, {"  vitesse source erreur  ier:           109"}},
  };
  for (const Case& c : cases) {
    for (int ides : {1, 2}) {
      SetUp();
      const Lines grid_log = lines_of("rkplog.txt");
      open_file("rkplog.txt");
      open_file("output.txt");
      RAYDE.ides = ides;
      RAYDE.ampr = c.ampr;
      RPATH.nraypt(1) = 77;
      Shot s = shoot(PI / 2, 0.0f, c.xs, 0.0f, 20.0f, 0.0f, 0.0f, 1);
      EXPECT_EQ(s.ier, c.ier) << c.what;
      EXPECT_EQ(s.xps, 0.0f) << c.what;  // plane outputs untouched
      EXPECT_EQ(s.pzps, 0.0f) << c.what;
      EXPECT_EQ(s.dxdtet, 0.0f) << c.what;
      EXPECT_EQ(RPATH.nraypt(1), 77) << c.what;
      // The integrator writes to the log only from ides 2 on (its first record after the
      // open replaces the file).
      EXPECT_EQ(lines_of("rkplog.txt"), ides >= 2 ? c.log : grid_log) << c.what;
      TearDown();
    }
  }
}

TEST_F(Ray2Failures, EndPointAtTheSourceIsLogged) {
  RAYDE.ides = 2;
  RAYDE.ampr = 1.0f;
  rewind_file("rkplog.txt");
  EXPECT_EQ(shoot(PI, 0.0f, 0.0f, 0.0f, 20.0f, 20.0f).ier, 104);
  EXPECT_EQ(lines_of("rkplog.txt"),
            (std::vector<std::string>{"  obser=source   -0.2185570E-08        0.000000        20.00000        0.000000",
                                      "        0.000000        20.00000"}));
}

TEST_F(Ray2Failures, LastStepIsAnEighthStepCountedAsASixteenth) {
  // Every trial from the source crosses the plane just above it: one step of h0/8.
  RAYDE.ampr = 10.0f;
  Shot s = shoot(PI * 0.75f, 0.3f, 1.0f, 2.0f, 10.001f, 10.0f, 0.0f, 1);
  ASSERT_EQ(s.ier, 0);
  ASSERT_EQ(RPATH.nraypt(1), 2);
  EXPECT_EQ(RPATH.raypt(3, 1, 1), 10.001f);
  EXPECT_EQ(RPATH.raypt(1, 2, 1), s.xps);
  const double u = 1.0 / 25.0, step = 10.0 / 8.0 / 5.0;  // km
  EXPECT_NEAR(10.001 - RPATH.raypt(3, 2, 1), step * std::cos(PI / 4), 1e-5);
  EXPECT_FLOAT_EQ(s.tps, float(10.0 / 16.0 * u));
}

TEST_F(Ray2Failures, EndPointAtTheSourceIsRefusedUnlessTheRayTookTime) {
  // Straight up from a source on the plane: the end point lies over the source.
  for (float ampr : {1.0f, 48.0f}) {
    SetUp();
    RAYDE.ampr = ampr;
    RPATH.nraypt(1) = 77;
    Shot s = shoot(PI, 0.0f, 0.0f, 0.0f, 20.0f, 20.0f, 0.0f, 1);
    if (ampr < 10) {  // 1/16 of a step: 0.0025 s
      EXPECT_EQ(s.ier, 104);
      EXPECT_EQ(RPATH.nraypt(1), 77);
    } else {  // 0.12 s: a ray after all, stored as on success
      EXPECT_EQ(s.ier, 0);
      EXPECT_GT(s.tps, 0.1f);
      ASSERT_EQ(RPATH.nraypt(1), 2);
      EXPECT_LT(RPATH.raypt(3, 2, 1), 20.0f);
    }
    EXPECT_FLOAT_EQ(s.tps, ampr / 16.0f / 25.0f);
    TearDown();
  }
}

TEST_F(Ray2Failures, SourceAbovePlaneAndTurningRay) {
  // v = 4 + 0.08 z: a ray shot down at 60 degrees from the surface turns near 7.7 km and comes
  // back up through 5 km some 46 km away.
  build_model([](float, float, float z) { return 4.0f + 0.08f * z; });
  RAYDE.ampr = 1.0f;
  Shot far = shoot(PI / 3, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 46.0f, 1);
  ASSERT_EQ(far.ier, 0);
  EXPECT_EQ(far.idir, 1);
  EXPECT_NEAR(far.xps, 46.3f, 0.5f);
  EXPECT_LE(RPATH.raypt(3, RPATH.nraypt(1), 1), 5.0f);
  float zmax = 0;
  for (int k = 1; k <= RPATH.nraypt(1); ++k) zmax = std::max(zmax, RPATH.raypt(3, k, 1));
  EXPECT_NEAR(zmax, 7.7f, 0.1f);
  // A station close by: the ray ends where it first passes down through the plane.
  Shot near = shoot(PI / 3, 0.0f, 0.0f, 0.0f, 0.0f, 5.0f, 5.0f, 1);
  ASSERT_EQ(near.ier, 0);
  EXPECT_EQ(near.idir, -1);
  EXPECT_NEAR(near.xps, 11.4f, 0.5f);
  EXPECT_GE(RPATH.raypt(3, RPATH.nraypt(1), 1), 5.0f);
}

TEST_F(Ray2Failures, RayAlongThePlaneCannotBeProjected) {
  // Shot horizontally from a source on the plane: the end point's vertical slowness is the
  // rounding of cos(pi/2) times 1/5, below 1e-8.
  RAYDE.ides = 2;
  RAYDE.ampr = 10.0f;
  rewind_file("rkplog.txt");
  RPATH.nraypt(1) = 77;
  Shot s = shoot(PI / 2, 0.0f, 0.0f, 0.0f, 20.0f, 20.0f, 0.0f, 1);
  EXPECT_EQ(s.ier, 102);
  EXPECT_LT(std::fabs(s.pzps), 1e-8f);
  // The plane point, its slowness and the time are set; the derivatives stay 0.
  EXPECT_NEAR(s.xps, 10.0 / 8.0 / 5.0, 1e-6);
  EXPECT_FLOAT_EQ(s.pxps, 0.2f);
  EXPECT_FLOAT_EQ(s.tps, 10.0f / 16.0f / 25.0f);
  EXPECT_EQ(s.dxdphi, 0.0f);
  EXPECT_EQ(s.dpydtet, 0.0f);
  EXPECT_EQ(RPATH.nraypt(1), 77);
  EXPECT_EQ(lines_of("rkplog.txt"), (std::vector<std::string>{"  ray3 prolong surface libre erreur "}));
}

TEST_F(Ray2Failures, PlaneProjection) {
  float sqx = -1, sqy = -1, spx = -1, spy = -1;
  int ier = -1;
  // A ray parallel to the plane cannot be projected.
  PARSUR(1, 2, 3, 4, 5, 6, sqx, sqy, spx, spy, 0, 0, 10, 0.2f, 0.0f, 5e-9f, 0, ier, 0, 0, 0);
  EXPECT_EQ(ier, 105);
  EXPECT_EQ(sqx, -1.0f);
  // Where the gradient at the plane point cannot be evaluated, the end point's stands in.
  PARSUR(1, 2, 3, 4, 5, 6, sqx, sqy, spx, spy, 1000, 0, 10, 0.1f, 0.05f, -0.2f, 0, ier, 0.01f, 0.02f, 0.03f);
  EXPECT_EQ(ier, 0);
  const double tau = 3.0 / 0.2;
  EXPECT_FLOAT_EQ(sqx, float(1 + 0.1 * tau));
  EXPECT_FLOAT_EQ(sqy, float(2 + 0.05 * tau));
  EXPECT_FLOAT_EQ(spx, float(4 + 0.5 * 0.01 * tau));
  EXPECT_FLOAT_EQ(spy, float(5 + 0.5 * 0.02 * tau));
}

}  // namespace
