// Newton corrections of the start angles and the epsilon-algorithm extrapolation of their
// histories.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "raytrace/shooting_angles.h"

namespace {

TEST(Tiraju, SolvesTheTwoByTwoSystem) {
  float dtet = 9, dphi = 9;
  const float dxdphi = 3.0f, dydphi = -1.0f, dxdtet = 0.5f, dydtet = 2.0f;
  TIRAJU(dtet, dphi, 10.0f, 20.0f, 9.0f, 21.5f, dxdphi, dydphi, dxdtet, dydtet);
  EXPECT_NEAR(dxdtet * dtet + dxdphi * dphi, 1.0, 1e-6);
  EXPECT_NEAR(dydtet * dtet + dydphi * dphi, -1.5, 1e-6);
}

TEST(Tiraju, SingularSystemsTakeOneComponentOfTheMissEach) {
  struct Case {
    float dxdphi, dydphi, dxdtet, dydtet;
    float dtet, dphi;  // expected for the miss ex = 2, ey = -3
  };
  const float t = 1e-9f;  // below the threshold
  for (const Case c : {Case{4, 8, 1, 2, -3.0f / 2, 2.0f / 4},  // parallel columns
                       Case{t, 1, t, t, -3.0f, 0},              // y from phi, x from nothing
                       Case{t, t, t, t, 0, 0},                  // nothing to go by
                       Case{2, t, t, t, 0, 1}}) {               // x from phi, y from nothing
    float dtet = 9, dphi = 9;
    TIRAJU(dtet, dphi, 2.0f, -3.0f, 0.0f, 0.0f, c.dxdphi, c.dydphi, c.dxdtet, c.dydtet);
    EXPECT_FLOAT_EQ(dtet, c.dtet) << c.dxdphi << " " << c.dydtet;
    EXPECT_FLOAT_EQ(dphi, c.dphi) << c.dxdphi << " " << c.dydtet;
  }
  // No miss, no correction, singular or not.
  for (float k : {1.0f, 0.0f}) {
    float dtet = 9, dphi = 9;
    TIRAJU(dtet, dphi, 5.0f, 6.0f, 5.0f, 6.0f, 1.0f, k, 2.0f, 3.0f);
    EXPECT_EQ(dtet, 0.0f);
    EXPECT_EQ(dphi, 0.0f);
  }
}

std::vector<float> sequence(int n, const std::function<double(int)>& f) {
  std::vector<float> s(n);
  for (int k = 1; k <= n; ++k) s[k - 1] = float(f(k));
  return s;
}

struct Result {
  std::vector<float> seq;
  float slim;
  int ier;
};
Result teas(std::vector<float> s) {
  Result r{s, -777.0f, 9};
  TEAS(r.seq.data(), int(s.size()), r.slim, 0.001f, r.ier);
  return r;
}

// The fourth column of the epsilon table, in double precision, from s(k..k+4).
double eps4(const std::vector<float>& s, int k) {
  double e[6][6] = {};  // e[m + 1][i]: eps_m of s(k + i)
  for (int i = 0; i < 5; ++i) e[1][i] = s[k - 1 + i];
  for (int m = 1; m <= 4; ++m)
    for (int i = 0; i + m < 5; ++i) e[m + 1][i] = e[m - 1][i + 1] + 1.0 / (e[m][i + 1] - e[m][i]);
  return e[5][0];
}

// The second column of the epsilon table, in double precision, from s(k..k+2).
double eps2(const std::vector<float>& s, int k) {
  const double a = 1.0 / (double(s[k]) - s[k - 1]), b = 1.0 / (double(s[k + 1]) - s[k]);
  return s[k] + 1.0 / (b - a);
}

TEST(Teas, ZeroDifferencesAndEqualSpacingsTakeTheirSpecialRules) {
  // A repeated value at positions 7 and 8: an infinite inverse difference, and eps4 of
  // position 5 is the repeated value, as the table with infinities gives it.
  const std::vector<float> rep = {2.0f, 1.5f, 1.25f, 1.125f, 1.0625f, 1.03125f, 1.0f, 1.0f, 0.99f, 0.985f};
  const Result r = teas(rep);
  EXPECT_EQ(r.ier, 1);
  EXPECT_EQ(r.seq[4], 1.0f);
  EXPECT_EQ(r.seq[4], float(eps4(rep, 5)));
  // Positions 4, 5, 6 equally spaced (exactly, in binary): eps2 of position 4 is infinite and
  // the plain recurrence gives no eps4 of position 3; the singular rule takes it from the
  // neighbours, eps2(3) + eps2(5) - s(5).
  const std::vector<float> lin = {3.0f, 2.0f, 1.6f, 1.25f, 1.125f, 1.0f, 0.96f, 0.93f, 0.915f, 0.905f};
  const Result q = teas(lin);
  EXPECT_EQ(q.ier, 1);
  EXPECT_NEAR(q.seq[2], eps2(lin, 3) + eps2(lin, 5) - lin[4], 1e-6);
}

TEST(Teas, TooShortASequenceIsRefused) {
  const auto s = sequence(9, [](int k) { return 1.0 + std::pow(0.5, k); });
  const Result r = teas(s);
  EXPECT_EQ(r.ier, -1);
  EXPECT_EQ(r.slim, -777.0f);
  EXPECT_EQ(r.seq, s);
}

TEST(Teas, ConvergentSequencesAreExtrapolatedToTheirLimit) {
  struct Case {
    const char* what;
    std::function<double(int)> f;
    double limit;
  };
  for (const Case& c : {Case{"constant (every difference zero)", [](int) { return 0.75; }, 0.75},
                        Case{"two geometric terms", [](int k) { return 0.7 + 0.3 * std::pow(0.6, k) - 0.2 * std::pow(0.3, k); }, 0.7},
                        Case{"alternating", [](int k) { return 2.5 + 1.5 * std::pow(-0.8, k); }, 2.5},
                        Case{"to zero, its eps2 cancelling late", [](int k) { return std::pow(0.9, k) + std::pow(0.1, k); }, 0.0}}) {
    const Result r = teas(sequence(10, c.f));
    EXPECT_EQ(r.ier, 0) << c.what;
    EXPECT_NEAR(r.slim, c.limit, 3e-5) << c.what;
  }
}

TEST(Teas, UnsettledSequencesEndWithTheLastTransformedValue) {
  for (const auto& f : std::vector<std::function<double(int)>>{[](int k) { return std::log(double(k)); },
                                                               [](int k) { return 1.0 / k; }}) {
    const auto s = sequence(10, f);
    const Result r = teas(s);
    // The first pass leaves eps4 of positions 1..6, the second two values over its first two.
    EXPECT_EQ(r.ier, 1);
    EXPECT_EQ(r.slim, r.seq[1]);
    for (int k = 3; k <= 6; ++k) EXPECT_NEAR(r.seq[k - 1], eps4(s, k), 1e-4 * std::fabs(eps4(s, k))) << k;
  }
  // Nearly equal inverse differences take the singular rule; the result still ends a pass.
  const Result n = teas(sequence(10, [](int k) { return k + 1e-6 * k * k; }));
  EXPECT_EQ(n.ier, 1);
  EXPECT_EQ(n.slim, n.seq[1]);
}

TEST(Teas, DivergentAndCancellingSequences) {
  struct Case {
    const char* what;
    std::function<double(int)> f;
    int ier;
  };
  for (const Case& c : {Case{"linear: every eps2 infinite", [](int k) { return double(k); }, -1},
                        Case{"one geometric term to zero: eps2 cancels at once", [](int k) { return std::pow(0.6, k); }, -1},
                        Case{"eps4 cancels after one value", [](int k) { return std::pow(0.9, k) - 0.5 * std::pow(0.5, k); }, 1}}) {
    const Result r = teas(sequence(10, c.f));
    EXPECT_EQ(r.ier, c.ier) << c.what;
    if (c.ier == -1) EXPECT_EQ(r.slim, -777.0f) << c.what;
    if (c.ier == 1) EXPECT_EQ(r.slim, r.seq[0]) << c.what;
  }
}

}  // namespace
