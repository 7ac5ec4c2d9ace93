// The adjustment report as whole lines: fit summary, station block, weight sums, model
// changes, corrected model and statistics by depth, for one and two velocity sets, a Q run,
// station delays on and off, continuation rows of wide grids; the save of the statistics;
// AVSD.
#include <gtest/gtest.h>

#include <cmath>
#include <ostream>
#include <string>
#include <vector>

#include "../support/inversion_grid.h"
#include "reporting/adjustment_report.h"
#include "shared/records.h"

namespace {

using inversion_grid::param;
using inversion_grid::GridShape;
using inversion_grid::StepDir;
using Lines = std::vector<std::string>;

// The fit of a pass: 120 readings (80 P, 40 S-P; 100 of earthquakes, 20 of explosions),
// ssqr 2.5, ssqrw 1.8 over the weight sum 110.5, three events whose separated sums of
// squares add up to 0.9.
void pass_fit() {
  CONTRL_t& c = CONTRL;
  c.nobtot = 120;
  c.npobs = 80;
  c.nsobs = 40;
  c.neqob = 100;
  c.nexob = 20;
  c.wtsht = 1.0f;
  c.nwrt = 95;
  c.nswrt = 18;
  c.nevtot = 3;
  c.wnobt = 110.5f;
  c.hitct = 5.0f;
  SOLUTN_t& so = SOLUTN;
  so.ssqr = 2.5f;
  so.ssqrw = 1.8f;
  so.nsolve = 7;
  so.var = 0.03f;
  so.varw = 0.02f;
  so.ndof = 90;
  so.wndof = 85.5f;
  SEPDAT.evmrms(1) = 0.4f;
  SEPDAT.evmrms(2) = 0.3f;
  SEPDAT.evmrms(3) = 0.2f;
}

// Its lines: rms sqrt(2.5/120) = 0.14434, model rms sqrt(0.9/120) = 0.08660, weighted rms
// sqrt(1.8/110.5) = 0.12763. nwrt stands in columns 70-75 and nswrt in 93-98, under the
// two counts above them.
const Lines FIT = {
    "",
    " sum of squared residuals =     2.500; total number of observations =   120, P obs =    80, S obs =    40",
    std::string(53, ' ') + "earthquake obs.=   100, explosion obs.=    20 (wtsht= 1.00)",
    std::string(20, ' ') + "with non-zero wt:" + std::string(27, ' ') + "nwrt=    95," + std::string(10, ' ') + "nswrt=    18",
};
const Lines RMS = {
    " rms residual = 0.14434   model rms = 0.08660",
    "",
    " weighted sum of squared residuals =     1.800; weighted total number of obs =   110.500; weighted rms res =    0.12763",
};

// The step of the damped-step tests, as it left the records: grid 4 x 3 x 3 (one interior
// node row of two nodes), P nodes 6.5 and 6 - 6/65, Vp/Vs 1.85 and 1.6875, three stations.
// Derivative weight sums: nodes 12 and 7.5 in both sets; stations: P 20, 2, 1 and S-P 10,
// 6, 0 against hitct 5.
void two_set_step(int sets) {
  inversion_grid::build(GridShape{4, 3, 3, sets, 3});
  pass_fit();
  MODINV_t& mi = MODINV;
  VMOD3D_t& vm = VMOD3D;
  const float small = float(-6.0 * 0.015625 / 1.015625);
  vm.vel(2, 2, 2) = 6.5f;
  vm.vel(3, 2, 2) = float(6.0 + small);
  mi.dvadj(1) = 0.5f;
  mi.dvadj(2) = small;
  mi.hit(1) = mi.hit(3) = 12.0f;
  mi.hit(2) = mi.hit(4) = 7.5f;
  if (sets == 2) {
    vm.vpvs(2, 2, 2) = float(1.75 + double(0.1f));
    vm.vpvs(3, 2, 2) = 1.6875f;
    mi.dvadj(3) = 0.1f;
    mi.dvadj(4) = -0.0625f;
  }
  const int p = mi.nparv, s = p + 3;  // P and S-P delay parameters less the station index
  const float hp[3] = {20, 2, 1}, hs[3] = {10, 6, 0};
  const float dp[3] = {0.75f, 0.3f, 0.2f}, ds[3] = {0.03125f, -0.25f, 0.4f};
  for (int i = 1; i <= 3; ++i) {
    mi.hit(p + i) = hp[i - 1];
    mi.dvadj(p + i) = dp[i - 1];
    if (sets == 2) {
      mi.hit(s + i) = hs[i - 1];
      mi.dvadj(s + i) = ds[i - 1];
    }
  }
  OBSERV.pdl(1) = float(double(0.1f) + 0.75);
  OBSERV.pdl(2) = 0.3f;
  OBSERV.pdl(3) = -0.1f;
  OBSERV.spdl(1) = 0.03125f;
  OBSERV.spdl(2) = float(double(0.2f) - 0.25);
}

Lines operator+(Lines a, const Lines& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// The model blocks of one type of the 4 x 3 x 3 grid (one interior layer at z = 5).
// Weight sums 12 and 7.5 print under F7.0 as 12. and 8. (the tie rounds to even).
Lines model_blocks(const std::string& label, const std::string& change_row, const std::string& model_row,
                   const std::string& edge_row, const std::string& stat, const std::string& heading) {
  const std::string header = " layer  2     " + label + " nodes          z =    5.0";
  const std::string zeros = "   0.00   0.00   0.00   0.00";
  return {"",       " DERIVATIVE WEIGHT SUM ",
          "",       header,
          " 0.    12.     8.     0.",
          "",       "  velocity model changes",
          "",       header,
          zeros,    change_row,
          zeros,    "",
          heading,  "",
          "",       header,
          edge_row, model_row,
          edge_row, "",
          "  STATISTICS, by Depth, excluding edge nodes",
          "",       " grid z=    5.00     " + label,
          stat};
}

// Two velocity sets with station delays, first step. Worked out by hand from the values
// set: station 1 is listed with both adjustments; station 2's P term is below hitct and
// shows 0.0000000; station 3 has both terms below and is not listed. Statistics of the
// interior nodes: P 6.5 and 5.9076924 (av 6.2038, deviations 0.29615, variance 0.08771);
// Vp/Vs 1.85 and 1.6875 (av 1.76875, deviations 0.08125, variance 0.00660). F fields
// round the exact binary value (-0.0625 prints -0.06, 1.6875 prints 1.69).
TEST(AdjustmentReport, TwoSetsWithDelaysFirstStep) {
  StepDir run;
  two_set_step(2);
  OUTADJ(1, 0, 0);
  const Lines stations = {
      "",
      "      STATION CORRECTIONS AND ADJUSTMENTS",
      " station  Pdelay Adjusted S-Pdelay Adjusted",
      " S01  0.8500000 0.7500000 0.0312500 0.0312500",
      " S02  0.3000000 0.0000000-0.0500000-0.2500000",
  };
  const std::string p_all = "  For all    2 P-Vel gridpts, variance=     0.08771, sd=     0.296";
  const std::string s_all = "  For all    2 Vp/Vs gridpts, variance=     0.00660, sd=     0.081";
  const Lines p = model_blocks("P-Vel", "   0.00   0.50  -0.09   0.00", "   6.00   6.50   5.91   6.00",
                               "   6.00   6.00   6.00   6.00", "  For     2 gridpts, av=   6.20, sd=  0.296",
                               " corrected velocity model") +
                  Lines{"", " VARIANCE OF THIS VELOCITY MODEL", p_all};
  const Lines s = model_blocks("Vp/Vs", "   0.00   0.10  -0.06   0.00", "   1.75   1.85   1.69   1.75",
                               "   1.75   1.75   1.75   1.75", "  For     2 gridpts, av=   1.77, sd=  0.081",
                               " corrected velocity model") +
                  Lines{"", " VARIANCE OF THIS VELOCITY MODEL", s_all};
  EXPECT_EQ(run.lines("output.txt"), FIT + RMS + stations + p + s);
  EXPECT_EQ(run.lines("itersum.txt"), FIT + Lines({p_all, s_all}));

  const MODINV_t& mi = MODINV;
  EXPECT_EQ(mi.dvadj(mi.nparv + 2), 0.0f);  // station 2 P: below hitct, zeroed
  EXPECT_EQ(mi.dvadj(mi.nparv + 3), 0.2f);  // station 3: not listed, kept
  EXPECT_EQ(mi.dvadj(mi.nparv + 6), 0.4f);
  EXPECT_EQ(mi.dwsl(2), 19.5f);
  EXPECT_EQ(mi.dwsl(5), 19.5f);
  const SOLUTN_t& so = SOLUTN;
  EXPECT_EQ(so.ssqrwo, 1.8f);
  EXPECT_EQ(so.mbl1, 7);
  EXPECT_EQ(so.varo, 0.03f);
  EXPECT_EQ(so.varwo, 0.02f);
  EXPECT_EQ(so.ndofo, 90);
  EXPECT_EQ(so.wndofo, 85.5f);
}

// One velocity set, delays on, second step: no weight sums, the listings show the layers
// that earlier reports found hit. The S-P term of a station does not exist: it counts as
// hit 0 with adjustment 0, and the table beyond the parameters is neither read nor
// written.
TEST(AdjustmentReport, OneSetSecondStepWithoutSPTerms) {
  StepDir run;
  two_set_step(1);
  MODINV_t& mi = MODINV;
  mi.dwsl(2) = 19.5f;
  for (int q = mi.npar + 1; q <= mi.npar + 3; ++q) {
    mi.hit(q) = 50.0f;
    mi.dvadj(q) = 9.0f;
  }
  OUTADJ(2, 0, 0);
  const Lines out = run.lines("output.txt");
  const Lines stations = {
      "",
      "      STATION CORRECTIONS AND ADJUSTMENTS",
      " station  Pdelay Adjusted S-Pdelay Adjusted",
      " S01  0.8500000 0.7500000 0.0312500 0.0000000",
  };
  const Lines p = model_blocks("P-Vel", "   0.00   0.50  -0.09   0.00", "   6.00   6.50   5.91   6.00",
                               "   6.00   6.00   6.00   6.00", "  For     2 gridpts, av=   6.20, sd=  0.296",
                               " corrected velocity model");
  const Lines expect = FIT + RMS + stations + Lines(p.begin() + 5, p.end()) +
                       Lines{"", " VARIANCE OF THIS VELOCITY MODEL", "  For all    2 P-Vel gridpts, variance=     0.08771, sd=     0.296"};
  EXPECT_EQ(out, expect);
  for (int q = mi.npar + 1; q <= mi.npar + 3; ++q) EXPECT_EQ(mi.dvadj(q), 9.0f);
  EXPECT_EQ(mi.dwsl(2), 19.5f);
}

// A Q run: label "Q    ", changes of Q from dvadj2, the corrected model as Q in F7.1, and
// the Q headings. No stations; a layer whose interior values are all 0 would not count.
TEST(AdjustmentReport, QRun) {
  StepDir run;
  GridShape sp{4, 3, 3};
  sp.q = true;
  inversion_grid::build(sp);
  pass_fit();
  MODINV_t& mi = MODINV;
  mi.hit(1) = 12.0f;
  mi.hit(2) = 7.5f;
  mi.dvadj(1) = -24.0f;
  mi.dvadj2(1) = -4.0f;
  VMOD3D.qval(2, 2, 2) = 96.0f;
  OUTADJ(1, 0, 0);
  // Interior Q 96 and 100: av 98, deviations 2, variance 4.
  const std::string all = "  For all    2 Q     gridpts, variance=     4.00000, sd=     2.000";
  const Lines q = model_blocks("Q    ", "   0.00  -4.00   0.00   0.00", "  100.0   96.0  100.0  100.0",
                               "  100.0  100.0  100.0  100.0", "  For     2 gridpts, av=  98.00, sd=  2.000",
                               " corrected Q model") +
                  Lines{"", " VARIANCE OF THIS Q MODEL", all};
  EXPECT_EQ(run.lines("output.txt"), FIT + RMS + q);
  EXPECT_EQ(run.lines("itersum.txt"), FIT + Lines({all}));
}

struct Variant {
  const char* what;
  int sets, iusep, nparvi_zero, ibackup;
  int blocks;  // "DERIVATIVE WEIGHT SUM" headings expected
  bool saved;
};

void PrintTo(const Variant& v, std::ostream* os) { *os << v.what; }

class ReportVariant : public ::testing::TestWithParam<Variant> {};

// Which types are reported and when the statistics are saved.
TEST_P(ReportVariant, ReportsTheTypesAskedFor) {
  const Variant v = GetParam();
  StepDir run;
  two_set_step(v.sets);
  CONTRL.iusep = v.iusep;
  if (v.nparvi_zero) MODINV.nparvi = 0;
  SOLUTN.ssqrwo = -1.0f;
  SOLUTN.mbl1 = -1;
  OUTADJ(1, 0, v.ibackup);
  int blocks = 0, vpvs = 0;
  for (const auto& l : run.lines("output.txt")) {
    blocks += l == " DERIVATIVE WEIGHT SUM ";
    vpvs += l.find("Vp/Vs nodes") != std::string::npos;
  }
  EXPECT_EQ(blocks, v.blocks);
  if (v.blocks == 1 && v.sets == 2) EXPECT_GT(vpvs, 0);
  EXPECT_EQ(SOLUTN.ssqrwo, v.saved ? 1.8f : -1.0f);
  EXPECT_EQ(SOLUTN.mbl1, v.saved ? 7 : -1);
}

INSTANTIATE_TEST_SUITE_P(Cases, ReportVariant,
                         ::testing::Values(Variant{"Vp/Vs only (iusep 0)", 2, 0, 0, 0, 1, true},
                                           Variant{"no free node: ends after the stations", 2, 1, 1, 0, 0, true},
                                           Variant{"after the first back-up", 1, 1, 0, 2, 1, false},
                                           Variant{"after the second back-up", 1, 1, 0, 4, 1, false}));

// Nothing to divide by: the quotients print 0.
TEST(AdjustmentReport, EmptyPassPrintsZeroQuotients) {
  StepDir run;
  inversion_grid::build(GridShape{3, 3, 3});
  VMOD3D.vel(2, 2, 2) = 0.0f;  // the one interior node holds 0 and does not count
  OUTADJ(1, 0, 0);
  const Lines out = run.lines("output.txt");
  ASSERT_GE(out.size(), 7u);
  EXPECT_EQ(out[4], " rms residual = 0.00000   model rms = 0.00000");
  EXPECT_EQ(out[6],
            " weighted sum of squared residuals =     0.000; weighted total number of obs =     0.000; weighted rms res =    0.00000");
  ASSERT_GE(out.size(), 4u);
  EXPECT_EQ(out[out.size() - 4], "  For     0 gridpts, av=   0.00, sd=  0.000");
  EXPECT_EQ(out.back(), "  For all    0 P-Vel gridpts, variance=     0.00000, sd=     0.000");
}

// Wide grids continue their rows: weight sums after 18 values with " 0." again, changes
// after 20 with "   0.00" again, the plain rows of nx values after 20.
TEST(AdjustmentReport, WideRowsContinue) {
  StepDir run;
  inversion_grid::build(GridShape{22, 3, 3});
  for (int i = 2; i <= 21; ++i) {
    MODINV.hit(param(i, 2, 2)) = float(i);
    MODINV.dvadj(param(i, 2, 2)) = 0.01f * float(i);
  }
  OUTADJ(1, 0, 0);
  const Lines out = run.lines("output.txt");
  std::string weights = " 0.";
  for (int i = 2; i <= 19; ++i) weights += std::string(i < 10 ? 5 : 4, ' ') + std::to_string(i) + ".";
  std::string change = "   0.00";
  for (int i = 2; i <= 21; ++i) change += std::string(3, ' ') + (i < 10 ? "0.0" : "0.") + std::to_string(i);
  const std::string model20 = [] {
    std::string s;
    for (int i = 0; i < 20; ++i) s += "   6.00";
    return s;
  }();
  auto after = [&](const std::string& line) {
    for (std::size_t n = 0; n + 1 < out.size(); ++n)
      if (out[n] == line) return out[n + 1];
    return std::string("(not found)");
  };
  EXPECT_EQ(after(weights), " 0.    20.    21.     0.");
  EXPECT_EQ(after(change), "   0.00   0.00");
  EXPECT_EQ(after(model20), "   6.00   6.00");
}

struct AvsdCase {
  std::vector<float> vals;
  int n;
  float av, sd, ss;
};

class Avsd : public ::testing::TestWithParam<AvsdCase> {};

// Values equal to the skip value do not count; no value left gives zeros.
TEST_P(Avsd, SkipsTheSkipValue) {
  const AvsdCase ac = GetParam();
  int n = int(ac.vals.size());
  float sd = -1, av = -1, ss = -1;
  AVSD(0.0f, ac.vals.data(), n, sd, av, ss);
  EXPECT_EQ(n, ac.n);
  EXPECT_EQ(av, ac.av);
  EXPECT_EQ(sd, ac.sd);
  EXPECT_EQ(ss, ac.ss);
}

INSTANTIATE_TEST_SUITE_P(Cases, Avsd,
                         ::testing::Values(AvsdCase{{2, 0, 4, 0, 6}, 3, 4, float(std::sqrt(8.0 / 3.0)), 8},
                                           AvsdCase{{0, 0}, 0, 0, 0, 0}, AvsdCase{{}, 0, 0, 0, 0},
                                           AvsdCase{{5}, 1, 5, 0, 0}));

}  // namespace
