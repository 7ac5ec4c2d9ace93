// Coordinate frame: conversion factors, sign rules, rotation, and round trips.
#include <cmath>

#include "../driver/input_fixture.h"
#include "model/frame.h"

namespace {

class Frame : public InputTest {
 protected:
  // Sets the origin (rotation in degrees) as the station-list reader does.
  void origin(int latd, float latm, int lond, float lonm, float rot = 0.0f) {
    SHORTD.rotang = rot;
    SETORG(latd, latm, lond, lonm);
  }
  // Model x, y of a point given as the readers store it (both parts signed).
  void to_xy(int latd, float latm, int lond, float lonm, float& x, float& y) {
    EVENTS.evlatd(1) = latd;
    EVENTS.evlatm(1) = latm;
    EVENTS.evlond(1) = lond;
    EVENTS.evlonm(1) = lonm;
    DISTO(2, 1, x, y);
  }
};

TEST_F(Frame, FactorsAtTheEquatorAreEchoed) {
  origin(0, 0.0f, 0, 0.0f);
  EXPECT_NEAR(SHORTD.kmlat, 1.8429, 5e-5);
  EXPECT_NEAR(SHORTD.kmlon, 1.8553, 5e-5);  // cos(0) = 1: reduced value equals the local one
  EXPECT_EQ(lines("output.txt"), (std::vector<std::string>{"     short distance conversion factors",
                                                           "          one min lat   1.8429 km",
                                                           "          one min lon   1.8553 km", ""}));
}

TEST_F(Frame, LongitudeFactorShrinksWithLatitudeAndIsReducedToTheEquator) {
  origin(45, 0.0f, 120, 0.0f);
  const std::vector<std::string> out = lines("output.txt");
  ASSERT_EQ(out.size(), 4u);
  const double lonkm = std::stod(out[2].substr(23, 7));
  // The echo shows the local length; kmlon holds it divided by the cosine of the
  // geocentric latitude of the origin.
  const double geoc = std::atan(0.99330647 * std::tan(45.0 * 0.017453292));
  EXPECT_NEAR(lonkm, 1.8553 * std::cos(geoc), 0.01);
  EXPECT_NEAR(SHORTD.kmlon, lonkm / std::cos(geoc), 1e-4);
  EXPECT_FLOAT_EQ(SHORTD.olat, 2700.0f);
  EXPECT_FLOAT_EQ(SHORTD.olon, 7200.0f);
}

TEST_F(Frame, OriginMinutesTakeTheirSignFromTheDegrees) {
  origin(-33, 30.0f, 0, -30.0f);
  EXPECT_FLOAT_EQ(SHORTD.olat, -2010.0f);
  EXPECT_FLOAT_EQ(SHORTD.olon, -30.0f);
  // The origin itself comes back with both parts signed.
  float x, y;
  to_xy(-33, -30.0f, 0, -30.0f, x, y);
  EXPECT_EQ(x, 0.0f);
  EXPECT_EQ(y, 0.0f);
  int latd, lond;
  float latm, lonm;
  LATLON(0.0f, 0.0f, latd, latm, lond, lonm);
  EXPECT_EQ(latd, -33);
  EXPECT_NEAR(latm, -30.0f, 1e-3);
  EXPECT_EQ(lond, 0);
  EXPECT_NEAR(lonm, -30.0f, 1e-3);
  // The most negative integer the free-form reader accepts still counts as south.
  reset();
  origin(-2147483647 - 1, 0.0f, 0, 0.0f);
  EXPECT_FLOAT_EQ(SHORTD.olat, float(-60.0 * 2147483648.0));
}

TEST_F(Frame, SouthAndEastAreNegativeNorthAndWestPositive) {
  origin(0, 0.0f, 0, 0.0f);
  float x, y;
  to_xy(0, -30.0f, 0, 0.0f, x, y);  // 30 minutes south
  EXPECT_NEAR(y, -30.0 * SHORTD.kmlat, 1e-3);
  EXPECT_EQ(x, 0.0f);
  int latd, lond;
  float latm, lonm;
  LATLON(x, y, latd, latm, lond, lonm);
  EXPECT_EQ(latd, 0);
  EXPECT_NEAR(latm, -30.0f, 1e-3);
  to_xy(0, 0.0f, 1, 0.0f, x, y);  // one degree west: x positive
  EXPECT_GT(x, 110.0f);
  EXPECT_NEAR(y, 0.0f, 1e-6);
  to_xy(0, 0.0f, -1, 0.0f, x, y);  // one degree east
  EXPECT_LT(x, -110.0f);
}

TEST_F(Frame, RotationTurnsTheAxes) {
  origin(10, 0.0f, 20, 0.0f, 90.0f);
  EXPECT_NEAR(SHORTD.rotang, 90 * 0.017453292, 1e-7);
  float x, y;
  to_xy(10, 0.0f, 20, 30.0f, x, y);  // due west before rotation
  EXPECT_NEAR(x, 0.0f, 1e-4);
  EXPECT_GT(y, 50.0f);
}

TEST_F(Frame, LatlonUndoesDistoWithAndWithoutRotation) {
  struct Case {
    float rot;
    int latd;
    float latm;
    int lond;
    float lonm;
  };
  const Case cases[] = {{0.0f, 38, 12.5f, 122, 41.25f},  {0.0f, -38, -5.75f, -121, -2.5f},
                        {0.0f, 0, -30.0f, 0, 45.0f},      {30.0f, 38, 59.0f, 123, 0.5f},
                        {-47.5f, 37, 1.0f, 121, 59.75f}, {30.0f, 0, 10.0f, 0, -10.0f}};
  for (const Case& c : cases) {
    reset();
    if (c.latd >= 0 && c.latm >= 0)
      origin(38, 0.0f, 122, 0.0f, c.rot);
    else
      origin(c.latd, 0.0f, c.lond, 0.0f, c.rot);
    float x, y;
    to_xy(c.latd, c.latm, c.lond, c.lonm, x, y);
    int latd, lond;
    float latm, lonm;
    LATLON(x, y, latd, latm, lond, lonm);
    SCOPED_TRACE(testing::Message() << c.latd << " " << c.latm << " " << c.lond << " " << c.lonm << " rot " << c.rot);
    EXPECT_NEAR(60.0 * latd + latm, 60.0 * c.latd + c.latm, 2e-3);
    EXPECT_NEAR(60.0 * lond + lonm, 60.0 * c.lond + c.lonm, 2e-3);
    // Degrees and minutes share the sign of the position.
    EXPECT_FALSE(latd > 0 && latm < 0);
    EXPECT_FALSE(latd < 0 && latm > 0);
  }
}

}  // namespace
