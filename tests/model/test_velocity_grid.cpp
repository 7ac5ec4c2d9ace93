// Velocity grid lookup: maps, trilinear weights, the upper edge, off-map stops, gradients.
#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../driver/input_fixture.h"
#include "../raytrace/test_approx_fixture.h"
#include "model/velocity_grid.h"

namespace {

using Lines = std::vector<std::string>;

// Linear field used for exact checks: a + b x + c y + d z (second set: half of it).
double field(double x, double y, double z) { return 4.0 + 0.05 * x - 0.02 * y + 0.1 * z; }

class Grid : public InputTest {
 protected:
  // A grid with the given node positions, both sets from the linear field (the second half of it).
  void grid(float bld, const std::vector<float>& xs, const std::vector<float>& ys, const std::vector<float>& zs) {
    rt_test::make_grid(xs, ys, zs, field, 2.0f, bld);
  }
  void uneven() { grid(1.0f, {-10, 0, 5, 20, 30}, {0, 4, 10, 25}, {-2, 0, 3, 8, 15, 30}); }
  // Runs VEL3 at a point that must be off the map; returns the console text.
  std::string off_map(float x, float y, float z) {
    testing::internal::CaptureStdout();
    float v;
    const int st = status_of([&] { VEL3(0, x, y, z, v); });
    const std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(st, STATUS_STOPPED);
    return out;
  }
};

TEST_F(Grid, NodesAndMidpointsGiveNodeValuesAndMeans) {
  uneven();
  float v;
  VEL3(0, -10, 0, -2, v);  // first node of every axis
  EXPECT_FLOAT_EQ(WEIGHT.wv(1), 1.0f);
  for (int c = 2; c <= 8; ++c) EXPECT_EQ(WEIGHT.wv(c), 0.0f);
  EXPECT_FLOAT_EQ(v, VMOD3D.vel(1, 1, 1));
  VEL3(0, 5, 10, 8, v);  // an inner node
  EXPECT_EQ(WEIGHT.ip, 3);
  EXPECT_EQ(WEIGHT.jp, 3);
  EXPECT_EQ(WEIGHT.kp, 4);
  EXPECT_FLOAT_EQ(v, VMOD3D.vel(3, 3, 4));
  VEL3(0, 12.5f, 4, 3, v);  // halfway between x nodes 3 and 4
  EXPECT_FLOAT_EQ(WEIGHT.wv(1), 0.5f);
  EXPECT_FLOAT_EQ(WEIGHT.wv(2), 0.5f);
  EXPECT_FLOAT_EQ(v, (VMOD3D.vel(3, 2, 3) + VMOD3D.vel(4, 2, 3)) / 2);
}

TEST_F(Grid, SecondSetShiftsTheLayerOnly) {
  uneven();
  float v0, v1;
  VEL3(0, 7.3f, 12.1f, 9.9f, v0);
  const WEIGHT_t w0 = WEIGHT;
  VEL3(1, 7.3f, 12.1f, 9.9f, v1);
  EXPECT_EQ(WEIGHT.kp, w0.kp + VMOD3D.nz);
  EXPECT_EQ(WEIGHT.kpg, w0.kp);
  EXPECT_EQ(w0.kpg, w0.kp);
  for (int c = 1; c <= 8; ++c) EXPECT_EQ(WEIGHT.wv(c), w0.wv(c));
  EXPECT_NEAR(v1, v0 / 2, 1e-6);
  // At the last z node the second set takes its neighbour from the layer below, too.
  VEL3(1, 7.3f, 12.1f, 30.0f, v1);
  EXPECT_EQ(WEIGHT.kp, 2 * VMOD3D.nz);
  EXPECT_NEAR(v1, field(7.3, 12.1, 30.0) / 2, 1e-5);
}

TEST_F(Grid, TrilinearValueIsExactForALinearFieldAndVeldGivesItsGradient) {
  uneven();
  std::mt19937 rng(7);
  std::uniform_real_distribution<float> ux(-10, 30), uy(0, 25), uz(-2, 30);
  for (int n = 0; n < 2000; ++n) {
    const float x = ux(rng), y = uy(rng), z = uz(rng);
    float v, gx, gy, gz;
    VEL3(0, x, y, z, v);
    VELD(0, x, y, z, gx, gy, gz);
    ASSERT_NEAR(v, field(x, y, z), 2e-5) << x << " " << y << " " << z;
    ASSERT_NEAR(gx, 0.05, 1e-5);
    ASSERT_NEAR(gy, -0.02, 1e-5);
    ASSERT_NEAR(gz, 0.1, 1e-5);
    VELD(1, x, y, z, gx, gy, gz);
    ASSERT_NEAR(gz, 0.05, 1e-5);
  }
}

TEST_F(Grid, LastNodeMapsToTheNodeAndUsesTheCellBelow) {
  grid(1.0f, {0, 10, 20}, {0, 5, 10}, {0, 2, 4});
  float v, gx, gy, gz;
  VEL3(0, 20, 10, 4, v);
  EXPECT_EQ(WEIGHT.ip, 3);
  EXPECT_EQ(WEIGHT.jp, 3);
  EXPECT_EQ(WEIGHT.kp, 3);
  EXPECT_FLOAT_EQ(v, VMOD3D.vel(3, 3, 3));
  VELD(0, 20, 10, 4, gx, gy, gz);
  EXPECT_NEAR(gx, 0.05, 1e-6);
  EXPECT_NEAR(gy, -0.02, 1e-6);
  EXPECT_NEAR(gz, 0.1, 1e-6);
}

TEST_F(Grid, NodeInsideAStepIsTakenAtTheNextStep) {
  // Node 2 at 2.5 km: the step starting at 2 km still names the interval below it, which
  // the lookup then extrapolates (fraction above 1); the value stays exact for a linear field.
  grid(1.0f, {0, 2.5f, 5}, {0, 1, 2}, {0, 1, 2});
  EXPECT_EQ(LOCATE.ixloc(3), 1);  // step 3 starts at 2.0
  EXPECT_EQ(LOCATE.ixloc(4), 2);  // step 4 starts at 3.0
  float v;
  VEL3(0, 2.7f, 1, 1, v);
  EXPECT_EQ(WEIGHT.ip, 1);
  EXPECT_GT(WEIGHT.wv(2), 1.0f);
  EXPECT_NEAR(v, field(2.7, 1, 1), 1e-5);
}

TEST_F(Grid, PositionsOffTheMapStopWithAConsoleMessage) {
  uneven();
  struct P {
    float x, y, z;
  };
  for (const P& p : {P{-10.5f, 5, 5}, P{5, -0.5f, 5}, P{5, 5, -3}, P{32.0f, 5, 5}, P{5, 5, 1600}, P{NAN, 5, 5}}) {
    const std::string out = off_map(p.x, p.y, p.z);
    EXPECT_EQ(out.rfind(" Error in intmap - position off the map: ", 0), 0u) << out;
  }
  // Free-form: the third value no longer fits before column 80 and goes on a new line.
  EXPECT_EQ(off_map(-10.5f, 5, 5),
            " Error in intmap - position off the map:        -10.50000        5.000000\n        5.000000\n");
  // The listing names the position (what was traced is named when it is known, below).
  EXPECT_EQ(lines("output.txt").back(), " ***** the grid in \"MOD\" does not cover x, y, z =     -10.500       5.000       5.000 km");
  // Just beyond the last node, within its step, is still on the map.
  float v;
  VEL3(0, 30.5f, 25.5f, 30.5f, v);
  EXPECT_EQ(WEIGHT.ip, 5);
}

// The stop names the event and the reading being traced, or the task, as long as its
// Tracing lasts; the reason of the stop says the same.
TEST_F(Grid, OffTheMapNamesWhatWasTraced) {
  uneven();
  EVENTS.evdate(3).set("9901");
  std::memcpy(&EVENTS.evday(3), "15  ", 4);
  std::memcpy(&EVENTS.evhr(3), "10  ", 4);
  EVENTS.evmin(3) = 23;
  EVENTS.evsec(3) = 30.4f;
  OBSERV.stn(2).set("ST02");
  OBSERV.iobsta(5, 3) = 2;
  const auto reason = [](auto f) {
    testing::internal::CaptureStdout();
    std::string r = "(none)";
    try {
      f();
    } catch (const RunStop& s) {
      r = s.reason;
    }
    testing::internal::GetCapturedStdout();
    return r;
  };
  float v;
  {
    const Tracing outer("building the ray-shooting grid");
    {
      const Tracing inner(3, 5);
      EXPECT_EQ(reason([&] { VEL3(0, 5, 5, 1600, v); }),
                "tracing event 3 (990115 1023 30.40) to station ST02 (reading 5): the grid in MOD does not cover "
                "x 5, y 5, z 1600 km");
    }
    EXPECT_EQ(reason([&] { VEL3(0, -20, 5, 5, v); }),
              "building the ray-shooting grid: the grid in MOD does not cover x -20, y 5, z 5 km");
  }
  EXPECT_EQ(reason([&] { VEL3(0, 5, 5, -3.5f, v); }), "the grid in MOD does not cover x 5, y 5, z -3.5 km");
  EXPECT_EQ(
      lines("output.txt"),
      (Lines{" ***** position off the map while tracing event 3 (990115 1023 30.40) to station ST02 (reading 5):",
             " ***** the grid in \"MOD\" does not cover x, y, z =       5.000       5.000    1600.000 km",
             " ***** position off the map while building the ray-shooting grid:",
             " ***** the grid in \"MOD\" does not cover x, y, z =     -20.000       5.000       5.000 km",
             " ***** the grid in \"MOD\" does not cover x, y, z =       5.000       5.000      -3.500 km"}));
}

TEST_F(Grid, MapOf1500StepsIsAcceptedAnd1501Stop) {
  grid(1.0f, {0, 700, 1499}, {0, 1, 2}, {0, 1, 2});
  EXPECT_EQ(LOCATE.ixloc(1500), 3);
  float v;
  VEL3(0, 1499.0f, 1, 1, v);
  EXPECT_FLOAT_EQ(v, VMOD3D.vel(3, 2, 2));
  close_all_files();

  reset();
  EXPECT_EQ(status_of([&] { grid(0.1f, {0, 1}, {0, 150.0f}, {0, 1}); }), STATUS_STOPPED);
  EXPECT_EQ(lines("output.txt"),
            (Lines{" ***** error in array size in common/locate/", " maximum map dimensions (km)=",
                   " x= 1500 y= 1500 z= 1500", " Actual map size (km): ", " x=   11 y= 1501 z=   11"}));
}

}  // namespace
