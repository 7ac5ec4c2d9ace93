/*
 * Runs a table of short segments through AZTOA and checks the azimuth and the angle from straight
 * down, with frame rotation and flip handed over in the shared SHORTD record.
 */
#include <gtest/gtest.h>

#include "raytrace/ray_angles.h"
#include "shared/records.h"

namespace {
struct Case {
  const char* what;
  // rotang is in radians, the expected angles in degrees: 0.5 is 28.64789 degrees, so north moves
  // from 360 to 331.35211.
  float dx, dy, dz, rotang;
  int azflip;
  float az, toa;
};
}  // namespace

// Model frame: x west, y north, z down; azimuth from north through east.
TEST(RayAngles, DirectionsRotationFlipAndDegenerateSegments) {
  const Case cases[] = {
      {"north", 0, 1, 0, 0, 0, 360.0f, 90.0f},  // 360 itself is not wrapped
      {"east", -1, 0, 0, 0, 0, 90.0f, 90.0f},
      {"south", 0, -1, 0, 0, 0, 180.0f, 90.0f},
      {"west", 1, 0, 0, 0, 0, 270.0f, 90.0f},
      {"north-east, down", -1, 1, 1.41421356f, 0, 0, 45.0f, 45.0f},
      {"south-west, up", 1, -1, -1.41421356f, 0, 0, 225.0f, 135.0f},
      {"north, frame rotated", 0, 1, 0, 0.5f, 0, 331.35211f, 90.0f},
      {"north, rotated back past 360", 0, 1, 0, -0.5f, 0, 28.64789f, 90.0f},
      {"south, flipped", 0, -1, 0, 0, 1, 360.0f, 90.0f},
      {"north, flipped", 0, 1, 0, 0, 1, 180.0f, 90.0f},
      {"straight down", 0, 0, 2, 0.5f, 1, 0.0f, 0.0f},
      {"straight up", 0, 0, -2, 0, 0, 0.0f, 180.0f},
      {"no length", 0, 0, 0, 0, 0, 0.0f, 0.0f},
  };
  for (const Case& c : cases) {
    reset();
    SHORTD.rotang = c.rotang;
    SHORTD.azflip = c.azflip;
    // No case expects -1, so an output left unset fails.
    float az = -1, toa = -1;
    const float x1 = 10, y1 = -5, z1 = 3;
    // Arguments pair start and end per axis; the nonzero start shows that only differences count.
    AZTOA(x1, x1 + c.dx, y1, y1 + c.dy, z1, z1 + c.dz, az, toa);
    EXPECT_NEAR(az, c.az, 2e-4) << c.what;
    EXPECT_NEAR(toa, c.toa, 2e-4) << c.what;
  }
}
