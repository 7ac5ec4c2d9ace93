// Location weights: residual and distance weights, normalisation, the weighted system and
// the warning table of an event with too few usable readings.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/workdir.h"
#include "inversion/location_weights.h"
#include "inversion/svd.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

void set_weighting(float rwfull, float rwlow, float rwzero) {
  CONTRL.rwfull = rwfull;
  CONTRL.rwlow = rwlow;
  CONTRL.rwzero = rwzero;
  if (rwzero > rwlow) {
    CONTRL.wrsl1 = float(0.98f / (double(rwlow) - rwfull));
    CONTRL.wrsl2 = float(0.02f / (double(rwzero) - rwlow));
  } else {
    CONTRL.wrsl1 = float(1.0 / (double(rwlow) - rwfull));
    CONTRL.wrsl2 = 0.0f;
  }
  CONTRL.dwnear = 50.0f;
  CONTRL.delt2 = 100.0f;
}

struct WeightCase {
  float rwzero, res, expect;
};

// Every branch of the residual weight, with rwfull 0.5 and rwlow 1.0.
TEST(LocationWeights, ResidualWeightBranches) {
  reset();
  const WeightCase cases[] = {
      {1.5f, 0.2f, 1.0f},     // below rwfull: capped at 1
      {1.5f, 0.5f, 1.0f},     // at rwfull
      {1.5f, -0.75f, 0.51f},  // between: 1 - 0.25*1.96, sign ignored
      {1.5f, 1.0f, 0.02f},    // exactly rwlow takes the first branch
      {1.5f, 1.25f, 0.01f},   // between rwlow and rwzero
      {1.5f, 1.5f, 0.0f},     // at rwzero
      {1.5f, 3.0f, 0.0f},     // beyond: not negative
      {1.0f, 0.75f, 0.5f},    // rwzero not above rwlow: straight fall to 0 at rwlow
      {1.0f, 1.0f, 0.0f},
      {1.0f, 1.01f, 0.0f},
  };
  for (const auto& c : cases) {
    set_weighting(0.5f, 1.0f, c.rwzero);
    EXPECT_NEAR(residual_weight(c.res), c.expect, 2e-7) << "rwzero " << c.rwzero << " res " << c.res;
  }
}

TEST(LocationWeights, DistanceWeightTaper) {
  reset();
  set_weighting(0.5f, 1.0f, 1.5f);
  const float cases[][2] = {{0.0f, 1.0f}, {30.0f, 1.0f}, {50.0f, 1.0f}, {75.0f, 0.5f}, {100.0f, 0.0f}, {130.0f, 0.0f}};
  for (const auto& c : cases) EXPECT_FLOAT_EQ(distance_weight(c[0]), c[1]) << "delta " << c[0];
}

// Event 3 with n readings: stations ST01.., P readings unless listed as S-P.
void event_fixture(int n) {
  reset();
  set_weighting(0.5f, 1.0f, 1.5f);
  CONTRL.wtsp = 0.5f;
  const int ne = 3;
  EVENTS.kobs(ne) = n;
  EVENTS.evsec(ne) = 10.0f;
  for (int no = 1; no <= n; ++no) {
    char name[5];
    std::snprintf(name, sizeof name, "ST%02d", no);
    OBSERV.stn(no).set(name);
    OBSERV.iobsta(no, ne) = no;
    OBSERV.obswt(no, ne) = 1.0f;
    OBSERV.tobs(no, ne) = 10.0f + 2.0f * no;
    HYPINV.delta(no, ne) = 10.0f * no;
    HYPINV.res(no) = 0.1f;
    for (int k = 1; k <= 4; ++k) HYPINV.dthyp(no, k) = float(k) / no;
  }
}

// Normalised weights sum to the count; zero-weight readings leave zero rows; S-P readings
// enter with wtsp; the rms and the weighted columns follow the weights.
TEST(LocationWeights, NormalisedSystem) {
  event_fixture(6);
  const int ne = 3;
  OBSERV.iphs(2, ne) = 1;       // S-P: 0.5 a priori
  HYPINV.res(3) = 2.0f;         // beyond rwzero: weight 0
  HYPINV.delta(4, ne) = 75.0f;  // half distance weight
  HYPINV.res(5) = -0.3f;
  HYPINV.delta(6, ne) = 20.0f;
  double A[SVD_NRA * 5] = {};
  float rmswt = -1.0f;
  int nwr = 0;
  Table<float, MAXOBS> w{};
  WTHYP(ne, 6, A, rmswt, nwr, w);
  ASSERT_EQ(nwr, 5);
  // Raw weights 1, 0.5, 0, 0.5, 1, 1 (sum 4) scaled by 5/4.
  const float expect[] = {1.25f, 0.625f, 0.0f, 0.625f, 1.25f, 1.25f};
  double s2 = 0, r = 0;
  for (int no = 1; no <= 6; ++no) {
    EXPECT_FLOAT_EQ(w(no), expect[no - 1]) << no;
    s2 += double(w(no)) * w(no);
    r += std::pow(double(w(no)) * HYPINV.res(no), 2);
    for (int k = 1; k <= 4; ++k) EXPECT_EQ(A[(no - 1) + 100 * (k - 1)], double(w(no)) * HYPINV.dthyp(no, k));
    EXPECT_EQ(A[(no - 1) + 400], double(w(no)) * HYPINV.res(no));
  }
  EXPECT_NEAR(rmswt, std::sqrt(r / s2), 1e-7);
}

// Exactly four usable readings is the normal path; three give the warning table, leave the
// weights unnormalised and touch neither the matrix nor the rms.
TEST(LocationWeights, FourIsEnoughThreeGivesTheTable) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  {
    event_fixture(4);
    double A[SVD_NRA * 5] = {};
    float rmswt = -1.0f;
    int nwr = 0;
    Table<float, MAXOBS> w{};
    WTHYP(3, 4, A, rmswt, nwr, w);
    EXPECT_EQ(nwr, 4);
    EXPECT_FLOAT_EQ(rmswt, 0.1f);
  }
  event_fixture(5);
  const int ne = 3;
  OBSERV.iphs(5, ne) = 1;
  OBSERV.tobs(5, ne) = 3.25f;
  HYPINV.res(2) = 1.6f;
  HYPINV.res(4) = -2.5f;
  HYPINV.delta(1, ne) = 75.0f;
  double A[SVD_NRA * 5] = {};
  A[0] = 7.0;
  float rmswt = 9.0f;
  int nwr = 0;
  Table<float, MAXOBS> w{};
  WTHYP(ne, 5, A, rmswt, nwr, w);
  EXPECT_EQ(nwr, 3);
  EXPECT_EQ(rmswt, 9.0f);
  EXPECT_EQ(A[0], 7.0);
  EXPECT_FLOAT_EQ(w(1), 0.5f);
  close_all_files();
  const std::string expected =
      " in WTHYP, event    3 HAS LESS THAN 4 READINGS WITH   NON-ZERO WEIGHT, SHOULD BE DELETED\n"
      " sta ph   wt   res   ttime delta  sta ph   wt   res   ttime delta  sta ph   wt   res   ttime delta  "
      "sta ph   wt   res   ttime delta  \n"
      " ST01 P  0.50  0.100  2.00 75.00  ST02 P  0.00  1.600  4.00 20.00  ST03 P  1.00  0.100  6.00 30.00  "
      "ST04 P  0.00 -2.500  8.00 40.00 \n"
      " ST05 S  0.50  0.100  3.25 50.00  \n"
      "\n"
      "\n";
  EXPECT_EQ(dir.get("output.txt"), expected);
}

}  // namespace
