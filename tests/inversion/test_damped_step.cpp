// The damped least-squares step on hand-made normal systems: selection by hit count with
// compaction, damping by type, the undamped copies, the solution against a double-precision
// solve, the clamps of the updates, the Q rules, the stops, the damping adjustment and the
// printed lines.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "../support/inversion_grid.h"
#include "inversion/damped_step.h"
#include "inversion/packed.h"
#include "shared/records.h"

namespace {

using inversion_grid::param;
using inversion_grid::StepDir;
using inversion_grid::GridShape;

// The normal system as the separation leaves it: solution parameter j belongs to inversion
// parameter order[j-1], whose model parameter has derivative weight sum hits[j-1]; tri is
// the packed lower triangle row by row.
void normal_system(const std::vector<int>& order, const std::vector<float>& tri, const std::vector<float>& rhs,
                   const std::vector<float>& hits) {
  SOLUTN_t& so = SOLUTN;
  MODINV_t& mi = MODINV;
  so.nsolve = int(order.size());
  so.ngtg = int(tri.size());
  for (std::size_t j = 0; j < order.size(); ++j) {
    const int m = order[j];
    so.jsol(m) = int(j) + 1;
    mi.khit(mi.ndpar(m)) = 1;
    mi.hit(mi.ndpar(m)) = hits[j];
    so.rhs(int(j) + 1) = rhs[j];
  }
  for (std::size_t e = 0; e < tri.size(); ++e) so.gtg.at(long(e) + 1) = tri[e];
}

// Controls of the step that the tests vary.
void controls(float hitct, float d1, float d2, float d3) {
  CONTRL_t& c = CONTRL;
  c.hitct = hitct;
  c.damp(1) = d1;
  c.damp(2) = d2;
  c.damp(3) = d3;
  c.dvpmx = 0.5f;
  c.dvpvsmx = 0.1f;
  c.snrmct = 0.001f;
}

// A P-only grid of four interior nodes with a 4 x 4 system whose solution order differs
// from the parameter order: parameters 2, 4, 1, 3 are solution parameters 1..4.
void four_node_system(float hitct) {
  inversion_grid::build(GridShape{4, 4, 3});
  controls(hitct, 0.5f, 0.0f, 0.0f);
  CONTRL.ires = 1;
  // Diagonal 100 + j, off-diagonal (j, l) = j + l/10.
  normal_system({2, 4, 1, 3}, {101, 2.1f, 102, 3.1f, 3.2f, 103, 4.1f, 4.2f, 4.3f, 104}, {1, 2, 3, 4}, {10, 1, 10, 10});
}

struct Selection {
  float hitct;
  std::vector<float> gtg0;
  std::vector<float> rhs0;
  std::vector<int> jsol;  // of inversion parameters 1, 2, 3 (4 is dropped or last)
  std::vector<int> jpar;
};

void PrintTo(const Selection& s, std::ostream* os) { *os << "hitct " << s.hitct; }

class SelectionByHits : public ::testing::TestWithParam<Selection> {};

// Solution parameter 2 (inversion parameter 4) has a weight sum of 1: with a threshold of
// 5 its row and column leave the triangle, which closes up in order; with 0 nothing goes.
// The undamped copy is the compacted matrix itself (damping 0.5 added and taken off exactly).
TEST_P(SelectionByHits, CompactsTheTriangleInPlace) {
  const Selection sel = GetParam();
  StepDir run;
  four_node_system(sel.hitct);
  int nit = 1;
  VELADJ(nit);
  const SOLUTN_t& so = SOLUTN;
  ASSERT_EQ(so.nsolve, int(sel.rhs0.size()));
  for (std::size_t e = 0; e < sel.gtg0.size(); ++e) EXPECT_EQ(so.gtg0.at(long(e) + 1), sel.gtg0[e]) << e;
  for (std::size_t j = 0; j < sel.rhs0.size(); ++j) EXPECT_EQ(so.rhs0(int(j) + 1), sel.rhs0[j]) << j;
  for (std::size_t m = 0; m < sel.jsol.size(); ++m) EXPECT_EQ(so.jsol(int(m) + 1), sel.jsol[m]) << m;
  for (std::size_t j = 0; j < sel.jpar.size(); ++j) EXPECT_EQ(so.jpar(int(j) + 1), sel.jpar[j]) << j;
  EXPECT_EQ(MODINV.ninv(1), so.nsolve);
  // The dropped node is left as it was and records no change.
  if (sel.hitct > 1) {
    EXPECT_EQ(VMOD3D.vel(3, 3, 2), 6.0f);
    EXPECT_EQ(MODINV.dvadj(4), 0.0f);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Thresholds, SelectionByHits,
    ::testing::Values(Selection{5.0f, {101, 3.1f, 103, 4.1f, 4.3f, 104}, {1, 3, 4}, {2, 1, 3}, {2, 1, 3}},
                      Selection{0.0f, {101, 2.1f, 102, 3.1f, 3.2f, 103, 4.1f, 4.2f, 4.3f, 104}, {1, 2, 3, 4}, {3, 1, 4, 2},
                                {2, 4, 1, 3}}));

// The adjustments follow from a double-precision solve of the damped, compacted system:
// x = (G + D)^-1 r, dv = -v x / (1 + x) at v = 6.
TEST(DampedStep, SolutionAgreesWithADoubleSolve) {
  StepDir run;
  four_node_system(5.0f);
  int nit = 1;
  VELADJ(nit);
  // Retained: old solution parameters 1, 3, 4 (inversion parameters 2, 1, 3).
  const double a31 = 3.1f, a41 = 4.1f, a43 = 4.3f;
  double a[3][3] = {{101.5, a31, a41}, {a31, 103.5, a43}, {a41, a43, 104.5}};
  double b[3] = {1, 3, 4};
  for (int p = 0; p < 3; ++p)
    for (int r = p + 1; r < 3; ++r) {
      const double f = a[r][p] / a[p][p];
      for (int c = p; c < 3; ++c) a[r][c] -= f * a[p][c];
      b[r] -= f * b[p];
    }
  double x[3];
  for (int r = 2; r >= 0; --r) {
    double s = b[r];
    for (int c = r + 1; c < 3; ++c) s -= a[r][c] * x[c];
    x[r] = s / a[r][r];
  }
  const int model[3] = {2, 1, 3};
  for (int j = 0; j < 3; ++j) {
    const double dv = -6.0 * x[j] / (1.0 + x[j]);
    EXPECT_NEAR(MODINV.dvadj(model[j]), dv, 1e-5 * std::fabs(dv)) << j;
  }
  EXPECT_NEAR(VMOD3D.vel(3, 2, 2), 6.0 - 6.0 * x[0] / (1.0 + x[0]), 1e-6);
}

// Two velocity sets and station delays, a diagonal damped system with pivots 4, 16 and 64
// so that the solution is exact: x = r / pivot.
//   grid 4 x 3 x 3: parameters 1, 2 P nodes (2,2,2), (3,2,2); 3, 4 Vp/Vs; 5, 6 P delays of
//   stations 1, 2; 7, 8 their S-P delays. Solution order 2, 1, 3, 4, 5, 6, 7, 8.
//   damping 1 (P), 2 (Vp/Vs), 4 (stations); parameter 6 has hit 1 < hitct 5 and is dropped
//   with its off-diagonal terms.
//   x: P node (3,2,2) 1/64, P node (2,2,2) -1/2, Vp/Vs 1/8 and -1/16, P delay 1 3/4,
//   S-P delays 1/32 and -1/4.
void two_set_system() {
  inversion_grid::build(GridShape{4, 3, 3, 2, 2});
  controls(5.0f, 1.0f, 2.0f, 4.0f);
  OBSERV.pdl(1) = 0.1f;
  OBSERV.pdl(2) = 0.3f;
  OBSERV.spdl(2) = 0.2f;
  MODINV.dvadj(6) = 0.7f;
  SOLUTN.ssqrwp = 2.0f;
  SOLUTN.ssqrws = 0.5f;
  // Rows of the packed triangle; row 6 (parameter 6) couples to 2 and row 7 to 6.
  normal_system({2, 1, 3, 4, 5, 6, 7, 8},
                {3, 0, 15, 0, 0, 2, 0, 0, 0, 14, 0, 0, 0, 0, 12, 0, 0.5f, 0, 0, 0, 7, 0, 0, 0, 0, 0, 0.25f, 60, 0, 0, 0, 0, 0, 0, 0, 0},
                {0.0625f, -8, 0.5f, -1, 12, 99, 2, -1}, {10, 10, 10, 10, 10, 1, 10, 10});
}

// Worked by hand from the exact solution above (float sums of the x values in parameter
// order): class means are sums over counts, variances the mean squared deviations,
// the norms the roots of the sums of squares; c1 = (norm squared of the class) x damp / s
// with s = 2 (P) and 0.5 (S-P). E fields round the exact binary value to nearest, ties to
// even (0.078125 prints 0.7812E-01).
TEST(DampedStep, TwoSetsWithDelaysPrintAndApplyTheStep) {
  StepDir run;
  two_set_system();
  int nit = 1;
  VELADJ(nit);
  EXPECT_EQ(nit, 1);
  const std::string cls[] = {
      " iteration  1 rhs solution vector:",
      "         Velocity   : mean -0.105468750, variance    0.5632E-01, norm squared    0.2698E+00, norm    0.5194E+00",
      "         P-Velocity : mean -0.242187500, variance    0.6647E-01, norm squared    0.2502E+00, norm    0.5002E+00",
      "         Vp/Vs ratio: mean  0.031250000, variance    0.8789E-02, norm squared    0.1953E-01, norm    0.1398E+00",
      "         Sta. Corr. : mean  0.177083328, variance    0.1773E+00, norm squared    0.6260E+00, norm    0.7912E+00",
  };
  std::vector<std::string> out = {
      "",
      " Compute velocity adjustments to model-Veladj",
      " total nodes observed=   8, nodes inverted for=   7, P-Velocity :   2, Vp/Vs ratio:   2, Sta. Corr. :   3",
  };
  out.insert(out.end(), std::begin(cls), std::end(cls));
  out.push_back("Damping: P-Velocity  damp =   0.100E+01, c1 =   0.1251E+00, damp(c1) =   0.000E+00");
  out.push_back("Damping: Vp/Vs ratio damp =   0.200E+01, c1 =   0.7812E-01, damp(c1) =   0.000E+00");
  out.push_back("         4 velocity adjustments,         3 station corr. adjustments");
  EXPECT_EQ(run.lines("output.txt"), out);
  EXPECT_EQ(run.lines("itersum.txt"), std::vector<std::string>(std::begin(cls), std::end(cls)));

  const VMOD3D_t& vm = VMOD3D;
  const MODINV_t& mi = MODINV;
  // P nodes: one change within the limit, one far beyond it clamped to +0.5.
  const float small = float(-6.0 * 0.015625 / 1.015625);
  EXPECT_EQ(mi.dvadj(2), small);
  EXPECT_EQ(vm.vel(3, 2, 2), float(6.0 + small));
  EXPECT_EQ(mi.dvadj(1), 0.5f);
  EXPECT_EQ(vm.vel(2, 2, 2), 6.5f);
  // Vp/Vs: 1/8 clamped to 0.1, -1/16 within the limit.
  EXPECT_EQ(mi.dvadj(3), 0.1f);
  EXPECT_EQ(vm.vpvs(2, 2, 2), float(1.75 + double(0.1f)));
  EXPECT_EQ(vm.vpvs(3, 2, 2), 1.6875f);
  // S velocities recomputed at every node, edges included.
  EXPECT_EQ(vm.vel(2, 2, 5), float(6.5 / double(vm.vpvs(2, 2, 2))));
  EXPECT_EQ(vm.vel(3, 2, 5), float(double(vm.vel(3, 2, 2)) / 1.6875));
  EXPECT_EQ(vm.vel(1, 1, 4), float(6.0 / double(1.75f)));
  // Delays are not clamped; the dropped P delay of station 2 keeps value and last change.
  EXPECT_EQ(OBSERV.pdl(1), float(double(0.1f) + 0.75));
  EXPECT_EQ(mi.dvadj(5), 0.75f);
  EXPECT_EQ(OBSERV.pdl(2), 0.3f);
  EXPECT_EQ(mi.dvadj(6), 0.7f);
  EXPECT_EQ(OBSERV.spdl(1), 0.03125f);
  EXPECT_EQ(OBSERV.spdl(2), float(double(0.2f) - 0.25));
  EXPECT_EQ(mi.dvadj(8), -0.25f);
  EXPECT_EQ(mi.ninv(1), 2);
  EXPECT_EQ(mi.ninv(2), 2);
  EXPECT_EQ(mi.ninv(3), 3);
  EXPECT_EQ(SOLUTN.gtg0.at(1), 0.0f);  // ires 0: no undamped copy
}

// Steps 1 and 2 of the two-set system with idmp 1; before_second changes the records of
// the second pass.
template <class F>
void two_steps(F&& before_second) {
  two_set_system();
  CONTRL.idmp = 1;
  int nit = 1;
  VELADJ(nit);
  two_set_system();
  CONTRL.idmp = 1;
  before_second();
  nit = 2;
  VELADJ(nit);
}

// The second step proposes damp(c1) = s x c1 / (norm squared); with idmp 1 the damping
// only grows. Step 2 repeats the system with the weighted sums 8 (P) and 0.125 (S-P):
// P: 8 x 0.1251220703125 / 0.250244140625 = 4 > 1, raised; Vp/Vs: 0.125 x 0.078125 /
// 0.01953125 = 0.5 < 2, kept.
TEST(DampedStep, LaterStepsRaiseTheDampingTowardsTheFirstRatio) {
  StepDir run;
  two_steps([] {
    SOLUTN.ssqrwp = 8.0f;
    SOLUTN.ssqrws = 0.125f;
  });
  EXPECT_EQ(CONTRL.damp(1), 4.0f);
  EXPECT_EQ(CONTRL.damp(2), 2.0f);
  const auto out = run.lines("output.txt");
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[out.size() - 3], "Damping: P-Velocity  damp =   0.100E+01, c1 =   0.1251E+00, damp(c1) =   0.400E+01");
  EXPECT_EQ(out[out.size() - 2], "Damping: Vp/Vs ratio damp =   0.200E+01, c1 =   0.7812E-01, damp(c1) =   0.500E+00");
}

// A matrix that is not positive definite: the two lines, nothing applied, and the run
// ends as on a negligible solution.
TEST(DampedStep, FailedFactorisationAppliesNothingAndEnds) {
  StepDir run;
  two_set_system();
  SOLUTN.gtg.at(1) = -5.0f;  // damped pivot -4
  int nit = 1;
  VELADJ(nit);
  EXPECT_EQ(nit, 99);
  const auto out = run.lines("output.txt");
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[3], "  *** error in ludecp ***");
  EXPECT_EQ(out[4], "  ier=129, matrix A is algorithmically not positive definite");
  EXPECT_EQ(VMOD3D.vel(2, 2, 2), 6.0f);
  EXPECT_EQ(VMOD3D.vpvs(2, 2, 2), 1.75f);
  EXPECT_EQ(OBSERV.pdl(1), 0.1f);
  EXPECT_EQ(MODINV.dvadj(1), 0.0f);
  EXPECT_EQ(run.text("itersum.txt"), "");
}

// A velocity solution whose norm is below snrmct stops the step before anything changes.
// A later step in which no velocity node is solved for has norm 0, not the earlier one.
TEST(DampedStep, SmallVelocityNormStops) {
  StepDir run;
  two_set_system();
  int nit = 1;
  VELADJ(nit);
  ASSERT_EQ(nit, 1);
  // Only the station terms are hit in the next pass.
  two_set_system();
  for (int p = 1; p <= 4; ++p) MODINV.hit(p) = 1.0f;
  const float vel = VMOD3D.vel(2, 2, 2), pdl = OBSERV.pdl(1);
  nit = 2;
  VELADJ(nit);
  EXPECT_EQ(nit, 99);
  EXPECT_EQ(VMOD3D.vel(2, 2, 2), vel);
  EXPECT_EQ(OBSERV.pdl(1), pdl);
  const auto out = run.lines("output.txt");
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[out.size() - 4], "         Sta. Corr. : mean  0.177083328, variance    0.1773E+00, norm squared    0.6260E+00, norm    0.7912E+00");
  EXPECT_EQ(out[out.size() - 3], "");
  EXPECT_EQ(out[out.size() - 2], " **** STOP since snrm    0.0000E+00 is below snrmct    0.1000E-02 ****");
  EXPECT_EQ(out[out.size() - 1], "");
}

// Station delays only: no statistics, no stop test, no damping adjustment.
TEST(DampedStep, DelaysOnlyWhenEveryNodeIsFixed) {
  StepDir run;
  GridShape s{4, 3, 3, 1, 2};
  s.fixed = true;
  inversion_grid::build(s);
  controls(0.0f, 1.0f, 2.0f, 2.0f);
  // Inversion parameters 1, 2: P delays of stations 1 and 2 (model parameters 3, 4).
  normal_system({2, 1}, {2, 0, 14}, {1, 8}, {3, 3});
  int nit = 1;
  VELADJ(nit);
  const std::vector<std::string> out = {
      "",
      " Compute velocity adjustments to model-Veladj",
      " total nodes observed=   2, nodes inverted for=   2, P-Velocity :   0, Vp/Vs ratio:   0, Sta. Corr. :   2",
      "         0 velocity adjustments,         2 station corr. adjustments",
  };
  EXPECT_EQ(run.lines("output.txt"), out);
  EXPECT_EQ(OBSERV.pdl(1), 0.5f);
  EXPECT_EQ(OBSERV.pdl(2), 0.25f);
}

struct VelocityCase {
  const char* what;
  float x;      // solution value
  float dvadj;  // recorded change
};

void PrintTo(const VelocityCase& c, std::ostream* os) { *os << c.what; }

class VelocityUpdate : public ::testing::TestWithParam<VelocityCase> {};

// One P node at 6 km/s, pivot 1 (no damping): x = r. Changes beyond 0.5 keep their sign;
// a slowness factor 1 + x of 0 or below takes the increase limit instead of dividing by 0
// or turning the change round.
TEST_P(VelocityUpdate, ClampsSymmetrically) {
  const VelocityCase vc = GetParam();
  StepDir run;
  inversion_grid::build(GridShape{3, 3, 3});
  controls(0.0f, 0.0f, 0.0f, 0.0f);
  CONTRL.snrmct = 0.0f;
  normal_system({1}, {1}, {vc.x}, {1});
  int nit = 1;
  VELADJ(nit);
  EXPECT_EQ(MODINV.dvadj(1), vc.dvadj) << vc.what;
  EXPECT_EQ(VMOD3D.vel(2, 2, 2), float(6.0 + double(vc.dvadj))) << vc.what;
}

INSTANTIATE_TEST_SUITE_P(Cases, VelocityUpdate,
                         ::testing::Values(VelocityCase{"small", 0.0625f, float(-6.0 * 0.0625 / 1.0625)},
                                           VelocityCase{"large slowness increase", 0.25f, -0.5f},
                                           VelocityCase{"large slowness decrease", -0.5f, 0.5f},
                                           VelocityCase{"factor zero", -1.0f, 0.5f},
                                           VelocityCase{"factor negative", -3.0f, 0.5f}));

struct QCase {
  const char* what;
  float q0;     // Q before (Vp 6)
  float x;      // solution value
  float dvadj;  // recorded change of Q x Vp
  float q;      // Q after
};

void PrintTo(const QCase& c, std::ostream* os) { *os << c.what; }

class QUpdate : public ::testing::TestWithParam<QCase> {};

// Q run, dqmax 20, Vp 6: the change of Q x Vp is -w x / (1 + x) with w = Q x Vp, limited
// to Vp x 20 = 120; a factor 1 + x of 0 or below gives +120; a Q that would fall to 0 or
// below becomes 1 with Q x Vp = Vp, and the recorded changes match the values set.
TEST_P(QUpdate, FollowsTheQRules) {
  const QCase qc = GetParam();
  StepDir run;
  GridShape s{3, 3, 3};
  s.q = true;
  s.qv = qc.q0;
  inversion_grid::build(s);
  controls(0.0f, 0.0f, 0.0f, 0.0f);
  CONTRL.dvpmx = 20.0f;
  CONTRL.snrmct = 0.0f;
  normal_system({1}, {1}, {qc.x}, {1});
  int nit = 1;
  VELADJ(nit);
  EXPECT_EQ(MODINV.dvadj(1), qc.dvadj) << qc.what;
  EXPECT_EQ(VMOD3D.qval(2, 2, 2), qc.q) << qc.what;
  EXPECT_EQ(MODINV.dvadj2(1), float(double(qc.q) - qc.q0)) << qc.what;
  EXPECT_EQ(VMOD3D.vel(2, 2, 5), float(double(6.0f * qc.q0) + qc.dvadj)) << qc.what;
  EXPECT_EQ(VMOD3D.vel(2, 2, 2), 6.0f) << qc.what;
  EXPECT_EQ(VMOD3D.vpvs(2, 2, 2), 0.0f) << qc.what;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, QUpdate,
    ::testing::Values(QCase{"within the limit", 20, 0.25f, -24, 16}, QCase{"at the limit", 100, 0.25f, -120, 80},
                      QCase{"beyond the limit", 100, 0.5f, -120, 80}, QCase{"factor zero", 100, -1.0f, 120, 120},
                      QCase{"Q falls to zero", 10, 1e30f, -54, 1}));

// A Q run prints the first type as "  Qp * Vp  ". One node, damping 3 on a pivot of 1:
// x = 1/4, norm squared 1/16, c1 = 0.0625 x 3 / 0.5 = 0.375.
TEST(DampedStep, QRunLines) {
  StepDir run;
  GridShape s{3, 3, 3};
  s.q = true;
  inversion_grid::build(s);
  controls(0.0f, 3.0f, 0.0f, 0.0f);
  CONTRL.dvpmx = 20.0f;
  SOLUTN.ssqrwp = 0.5f;
  normal_system({1}, {1}, {1}, {1});
  int nit = 1;
  VELADJ(nit);
  const std::vector<std::string> out = {
      "",
      " Compute velocity adjustments to model-Veladj",
      " total nodes observed=   1, nodes inverted for=   1,   Qp * Vp  :   1, Vp/Vs ratio:   0, Sta. Corr. :   0",
      " iteration  1 rhs solution vector:",
      "         Velocity   : mean  0.250000000, variance    0.0000E+00, norm squared    0.6250E-01, norm    0.2500E+00",
      "           Qp * Vp  : mean  0.250000000, variance    0.0000E+00, norm squared    0.6250E-01, norm    0.2500E+00",
      "Damping:   Qp * Vp   damp =   0.300E+01, c1 =   0.3750E+00, damp(c1) =   0.000E+00",
      "         1 velocity adjustments,         0 station corr. adjustments",
  };
  EXPECT_EQ(run.lines("output.txt"), out);
}

// A later step whose velocity solution is exactly 0 (allowed by snrmct 0) proposes no
// damping instead of dividing by its norm squared.
TEST(DampedStep, ZeroNormProposesNoDamping) {
  StepDir run;
  two_steps([] {
    CONTRL.snrmct = 0.0f;
    for (int j = 1; j <= 4; ++j) SOLUTN.rhs(j) = 0.0f;
  });
  EXPECT_EQ(CONTRL.damp(1), 1.0f);
  EXPECT_EQ(CONTRL.damp(2), 2.0f);
  const auto out = run.lines("output.txt");
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[out.size() - 3], "Damping: P-Velocity  damp =   0.100E+01, c1 =   0.1251E+00, damp(c1) =   0.000E+00");
}

}  // namespace
