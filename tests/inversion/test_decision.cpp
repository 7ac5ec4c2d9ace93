// Iteration decision: the critical F ratio, the fit lines of both files and the stop code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/workdir.h"
#include "inversion/decision.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

using Lines = std::vector<std::string>;

TEST(Ftest, TableValuesEdgesAndBrackets) {
  struct Case {
    int nnew, nold;
    float crit;
  };
  // Table points reproduce the tabulated ratios up to the stored reciprocals 0.016667 and 0.008333;
  // the other values interpolate in the reciprocal degrees of freedom.
  const Case cases[] = {
      {39, 39, 2.0f},         {39, 1000, 2.0f},        {1000, 39, 2.0f},
      {40, 39, 2.0f},         {40, 40, 1.69f},         {40, 60, 1.64f},
      {40, 120, 1.58f},       {60, 40, 1.59f},         {60, 60, 1.53f},
      {60, 120, 1.47f},       {120, 40, 1.50f},        {120, 60, 1.43f},
      {120, 120, 1.35f},      {1000, 1000, 1.054674f}, {40, 1000, 1.518400f},
      {1000, 40, 1.403201f},  {60, 1000, 1.399595f},   {1000, 60, 1.333197f},
      {120, 1000, 1.262010f}, {1000, 120, 1.235609f},  {59, 59, 1.535745f},
      {60, 59, 1.532028f},    {59, 60, 1.533722f},     {119, 119, 1.351687f},
      {120, 119, 1.350681f},  {119, 120, 1.351017f},   {1000000, 1000000, 1.000056f},
  };
  for (const Case& c : cases) {
    float crit = -1.0f;
    FTEST(c.nnew, c.nold, crit);
    EXPECT_NEAR(crit, c.crit, 1e-5) << "new " << c.nnew << " old " << c.nold;
  }
}

struct Decision {
  int istop;
  Lines out, sum;
};

Decision decide(int nit) {
  testing_support::WorkDir dir;
  Decision d;
  {
    testing_support::InDir in(dir.path());
    d.istop = -1;
    DECIDE(d.istop, nit);
    close_all_files();
  }
  d.out = dir.lines("output.txt");
  d.sum = dir.lines("itersum.txt");
  return d;
}

const std::string FIFTY(50, ' ');

// A pass of 10 earthquakes with two velocity sets: rms 0.1, P and S-P variance 0.01, 260 and 210
// degrees of freedom; the last step left a weighted variance of 0.0125.
void pass_with_two_sets() {
  reset();
  CONTRL_t& ct = CONTRL;
  SOLUTN_t& so = SOLUTN;
  ct.iuses = 2;
  ct.neqs = 10;
  ct.nobtot = 300;
  ct.wnobt = 250.0f;
  ct.wnobtp = 200.0f;
  ct.wnobts = 50.0f;
  ct.rmsterm = 0.2f;
  so.ssqr = 3.0f;
  so.ssqrw = 2.5f;
  so.ssqrwp = 2.0f;
  so.ssqrws = 0.5f;
  so.mbl1 = 7;
  so.varwo = 0.0125f;
  so.wndofo = 220.0f;
  so.ndofo = 270;
}

// The fit lines that open both files: two empty records, the rms line, the data variances.
Lines fit(const std::string& rms, const std::string& var, const std::string& data_var) {
  return {"", "", " unweighted rms= " + rms + "; weighted rms= " + rms + " data var.(ssqrw/wnobt ie:rms**2)= " + var,
          FIFTY + data_var};
}

const Lines FIT_TWO_SETS = fit("0.10000", "0.010000", "P data var.= 0.010000  S-P data var.= 0.010000");

Lines cat(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The F-test fails (ratio 1.05 below 1.225): back up, although the rms is below rmsterm.
TEST(Decide, FailedFtestBacksUpOverTheRmsRule) {
  pass_with_two_sets();
  const Decision d = decide(2);
  EXPECT_EQ(d.istop, 2);
  EXPECT_EQ(SOLUTN.ndof, 260);
  EXPECT_FLOAT_EQ(SOLUTN.wndof, 210.0f);
  EXPECT_FLOAT_EQ(SOLUTN.var, 3.0f / 260.0f);
  EXPECT_EQ(d.out, cat(FIT_TWO_SETS, {
                                         " subroutine decide, mbl0 =      0 mbl1 =      7",
                                         "",
                                         "  Unweighted:  ssqr =       3.000    var. (ssqr/ndof) = "
                                         "0.011538",
                                         "  Weighted:   ssqrw =       2.500  varw.(ssqrw/wndof) = "
                                         "0.011905",
                                         "",
                                         "",
                                         "",
                                         "*****WEIGHTED****** use for f-test since weighted "
                                         "throughout inversion",
                                         "",
                                         "",
                                         "",
                                         " f-test iteration  2",
                                         " new variance and ndof =   0.011905   210.",
                                         " old variance and ndof =   0.012500   220.",
                                         " variance ratio and critical ratio =     1.050     1.225",
                                     }));
  EXPECT_EQ(d.sum, cat(FIT_TWO_SETS, {
                                         "",
                                         "",
                                         " f-test iteration  2",
                                         " new variance and ndof =   0.011905   260",
                                         " old variance and ndof =   0.012500   270",
                                         " variance ratio and critical ratio =     1.050     1.225",
                                     }));
}

// A passed F-test leaves the rms rule to decide.
TEST(Decide, PassedFtestLeavesTheRmsRule) {
  for (const float rmsterm : {0.2f, 0.05f}) {
    pass_with_two_sets();
    CONTRL.rmsterm = rmsterm;
    SOLUTN.varwo = 0.015f;
    const Decision d = decide(1);
    EXPECT_EQ(d.istop, rmsterm > 0.1f ? 1 : 0);
    EXPECT_EQ(d.sum.back(), " variance ratio and critical ratio =     1.260     1.225");
  }
}

// A pass that fits exactly has variance 0: the ratio prints 0 and asks for no back-up.
TEST(Decide, ExactFitIsNoReasonToBackUp) {
  pass_with_two_sets();
  SOLUTN.ssqrw = SOLUTN.ssqrwp = SOLUTN.ssqrws = 0.0f;
  const Decision d = decide(1);
  EXPECT_EQ(d.istop, 1);
  EXPECT_EQ(d.sum.back(), " variance ratio and critical ratio =     0.000     1.225");
}

// Degrees of freedom enter the table rounded half away from zero: 39.5 counts as 40.
TEST(Decide, WeightedDegreesOfFreedomRoundHalfAway) {
  pass_with_two_sets();
  CONTRL.wnobt = 79.5f;
  SOLUTN.wndofo = 40.0f;
  const Decision d = decide(1);
  EXPECT_EQ(d.sum.back().substr(d.sum.back().size() - 10), "     1.690");
}

// Pass 0 with one velocity set: the parameters the next step solves for (hit, above hitct, not
// fixed) and the events' own terms take their degrees of freedom; no F-test.
TEST(Decide, FirstPassWritesTheIterationLine) {
  reset();
  CONTRL_t& ct = CONTRL;
  SOLUTN_t& so = SOLUTN;
  MODINV_t& mi = MODINV;
  ct.iuses = 1;
  ct.neqs = 10;
  ct.nbls = 2;
  ct.nobtot = 200;
  ct.wnobt = 180.0f;
  ct.wnobtp = 180.0f;
  ct.hitct = 5.0f;
  ct.rmsterm = 0.05f;
  so.ssqr = 2.0f;
  so.ssqrw = 1.8f;
  so.ssqrwp = 1.8f;
  mi.npar = 5;
  const int khit[5] = {3, 0, 3, 3, 1};
  const float hit[5] = {5.0f, 9.0f, 4.9f, 9.0f, 9.0f};
  for (int p = 1; p <= 5; ++p) {
    mi.khit(p) = khit[p - 1];
    mi.hit(p) = hit[p - 1];
  }
  mi.nfix(4) = 1;
  const Decision d = decide(0);
  EXPECT_EQ(d.istop, 0);
  const Lines one_set = fit("0.10000", "0.010000", "P data var.= 0.010000");
  EXPECT_EQ(d.out, cat(one_set, {
                                    " subroutine decide, mbl0 =      2 mbl1 =      0",
                                    "",
                                    "  Unweighted:  ssqr =       2.000    var. "
                                    "(ssqr/ndof) = 0.012821",
                                    "  Weighted:   ssqrw =       1.800  "
                                    "varw.(ssqrw/wndof) = 0.013235",
                                    "",
                                }));
  EXPECT_EQ(d.sum, cat(one_set, {" Iteration:  0, ssqrw =       1.800  "
                                 "varw.(ssqrw/wndof) = 0.013235"}));
  EXPECT_EQ(SOLUTN.ndof, 156);
  EXPECT_FLOAT_EQ(SOLUTN.wndof, 136.0f);
}

// No degrees of freedom (here no readings at all): one warning, every quotient 0, no F-test and no
// division; the rms rule alone decides.
TEST(Decide, NoDegreesOfFreedomWarnsAndSkipsTheFtest) {
  for (const int nit : {0, 1}) {
    reset();
    CONTRL.iuses = 2;
    CONTRL.neqs = 3;
    CONTRL.rmsterm = 0.1f;
    SOLUTN.varwo = 0.5f;
    SOLUTN.wndofo = 100.0f;
    const Decision d = decide(nit);
    EXPECT_EQ(d.istop, 1);
    EXPECT_EQ(SOLUTN.var, 0.0f);
    EXPECT_EQ(SOLUTN.varw, 0.0f);
    const Lines zero = fit("0.00000", "0.000000", "P data var.= 0.000000  S-P data var.= 0.000000");
    EXPECT_EQ(d.out, cat(zero, {
                                   " subroutine decide, mbl0 =      0 mbl1 =      0",
                                   " **** degrees of freedom not above 0: ndof =     "
                                   "-12, wndof =     -12.000;"
                                   " variances set to 0, no f-test, the rms rule "
                                   "alone decides ****",
                                   "",
                                   "  Unweighted:  ssqr =       0.000    var. "
                                   "(ssqr/ndof) = 0.000000",
                                   "  Weighted:   ssqrw =       0.000  "
                                   "varw.(ssqrw/wndof) = 0.000000",
                                   "",
                               }));
    EXPECT_EQ(d.sum, nit == 0 ? cat(zero, {" Iteration:  0, ssqrw =       0.000  "
                                           "varw.(ssqrw/wndof) = 0.000000"})
                              : zero);
  }
}

// The last step had no degrees of freedom: its variance was never formed, so nothing is tested
// against it (the ratio would be 0 and ask for a back-up).
TEST(Decide, LastStepWithoutDegreesOfFreedomSkipsTheFtest) {
  pass_with_two_sets();
  CONTRL.rmsterm = 0.05f;
  SOLUTN.varwo = 0.0f;
  SOLUTN.wndofo = -4.0f;
  const Decision d = decide(1);
  EXPECT_EQ(d.istop, 0);
  EXPECT_EQ(d.out.back(),
            " **** degrees of freedom of the last step not above "
            "0: wndof =      -4.000;"
            " no f-test, the rms rule alone decides ****");
  EXPECT_EQ(d.sum, FIT_TWO_SETS);
}

}  // namespace
