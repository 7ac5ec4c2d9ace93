// End-of-run model, hit-count, weight-sum and resolution reports, the grid files fort.47
// and "f45.txt", the parameter pairs of "nodes.out", the bending line and the closing line.
#include <cstdio>
#include <string>
#include <vector>

#include "report_fixture.h"
#include "reporting/end_of_run.h"
#include "reporting/resolution_reports.h"

namespace {

using Lines = std::vector<std::string>;

// A grid of nx x ny x nz nodes at x = 0, 1, ..; y = 0, 1, ..; z = 0, 5, ..; two sets.
class ModelReports : public ReportTest {
 protected:
  void grid(int nx, int ny, int nz, int sets) {
    VMOD3D_t& m = VMOD3D;
    m.nx = nx;
    m.ny = ny;
    m.nz = nz;
    for (int i = 1; i <= nx; ++i) m.xgrid(i) = float(i - 1);
    for (int j = 1; j <= ny; ++j) m.ygrid(j) = float(j - 1);
    for (int k = 1; k <= nz; ++k) m.zgrid(k) = 5.0f * float(k - 1);
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) {
          m.vel(i, j, k) = 6.0f;
          m.vel(i, j, nz + k) = 3.43f;
          m.vpvs(i, j, k) = 1.75f;
        }
    CONTRL.iuses = sets;
    CONTRL.iusep = 1;
    MODINV.nparv = (nx - 2) * (ny - 2) * (nz - 2) * sets;
    MODINV.npar = MODINV.nparv;
    for (int p = 1; p <= MODINV.nparv; ++p) MODINV.ipnode(p) = p;
  }
  static std::string layer(int k, const char* label, double z) {
    char b[64];
    std::snprintf(b, sizeof b, " layer%3d     %s nodes          z =%7.1f", k, label, z);
    return b;
  }
};

// Vp/Vs alone inverted: set 2 only, its Vp/Vs rows before its S velocity rows, the unhit
// layer 3 missing from the listings; a fixed node shows -1 and fort.47 holds both layers.
TEST_F(ModelReports, SecondSetAloneWithResolutionGrid) {
  grid(4, 4, 4, 2);
  CONTRL.iusep = 0;
  CONTRL.ires = 1;
  MODINV_t& mi = MODINV;
  mi.dwsl(4 + 2) = 5.0f;
  // Set 2, layer 2: parameters 9, 10 (row 2) and 11, 12 (row 3); 10 is fixed.
  mi.nfix(10) = 1;
  mi.ipnode(10) = 0;
  const int khit[4] = {3, 0, 5, 6};
  const float hit[4] = {12.4f, 0.0f, 25.2f, 29.6f}, res[4] = {0.8f, 0.3f, 0.5f, 0.25f};
  for (int n = 0; n < 4; ++n) {
    mi.khit(9 + n) = khit[n];
    mi.hit(9 + n) = hit[n];
    RESLTN.resol(9 + n) = res[n];
  }
  final_model_report(2);
  const std::string vpvs_row = "  1.75  1.75  1.75  1.75", s_row = "  3.43  3.43  3.43  3.43";
  Lines want = {"", "", " FINAL S-VELOCITY MODEL", "", layer(2, "Vp/Vs", 5.0)};
  for (int j = 0; j < 4; ++j) want.push_back(vpvs_row);
  want.insert(want.end(), {"", " layer  2     S-velocity nodes          z =    5.0"});
  for (int j = 0; j < 4; ++j) want.push_back(s_row);
  want.insert(want.end(), {"", " OBSERVATION MATRIX - KHIT - (will be 0 for fixed nodes)", "", layer(2, "Vp/Vs", 5.0),
                           "     0     3     0     0", "     0     5     6     0", "", " DERIVATIVE WEIGHT SUM ", "",
                           layer(2, "Vp/Vs", 5.0), " 0.    12.     0.     0.", " 0.    25.    30.     0.", "",
                           " RESOLUTION : GRIDOINT NUMBER, DIAGONAL RESOLUTION ELEMENT (-1.0 indicates fixed velocity "
                           "gridpoint)",
                           "", layer(2, "Vp/Vs", 5.0), "     9: 0.8000   10:-1.0000", "    11: 0.5000   12: 0.2500"});
  EXPECT_EQ(lines("output.txt"), want);
  EXPECT_EQ(RESLTN.resol(10), -1.0f);
  EXPECT_EQ(masked("fort.47"), (Lines{"1   2  2  2      Resolution Matrix, Computed  DATE TIME", "   1.0   2.0",
                                      "   1.0   2.0", "   5.0  10.0", "  0  0  0", "  0.8000 -1.0000",
                                      "  0.5000  0.2500", "  0.0000  0.0000", "  0.0000  0.0000"}));
}

// Long rows continue on further lines: hit counts after 20 with "     0" again, weight sums
// after 18 with " 0." again, resolution pairs after 20 on a line without the leading blank.
TEST_F(ModelReports, LongRowsContinue) {
  grid(24, 3, 3, 1);
  CONTRL.ires = 2;
  MODINV.dwsl(2) = 1.0f;
  for (int p = 1; p <= 22; ++p) {
    MODINV.khit(p) = p;
    MODINV.hit(p) = float(p);
    RESLTN.resol(p) = 0.5f;
  }
  final_model_report(1);
  const Lines l = lines("output.txt");
  auto find = [&](const std::string& head) {
    for (std::size_t i = 0; i < l.size(); ++i)
      if (l[i] == head) return i;
    return l.size();
  };
  const std::size_t k = find(" OBSERVATION MATRIX - KHIT - (will be 0 for fixed nodes)");
  ASSERT_LT(k + 5, l.size());
  EXPECT_EQ(l[k + 3].size(), 6u * 21);
  EXPECT_EQ(l[k + 4], "     0    21    22     0");
  const std::size_t d = find(" DERIVATIVE WEIGHT SUM ");
  ASSERT_LT(d + 5, l.size());
  EXPECT_EQ(l[d + 3].substr(0, 17), " 0.     1.     2.");
  EXPECT_EQ(l[d + 3].size(), 3u + 7 * 18);
  EXPECT_EQ(l[d + 4], " 0.    19.    20.    21.    22.     0.");
  ASSERT_GE(l.size(), 2u);
  EXPECT_EQ(l[l.size() - 2].substr(0, 27), "     1: 0.5000    2: 0.5000");
  EXPECT_EQ(l[l.size() - 2].size(), 1u + 13 * 20);
  EXPECT_EQ(l.back(), "   21: 0.5000   22: 0.5000");
  EXPECT_FALSE(wd.exists("fort.47"));
}

// Q run: the Q headings, and the resolution listing of every interior layer hit or not.
TEST_F(ModelReports, QRunHeadingsAndEveryResolutionLayer) {
  grid(3, 3, 4, 1);
  CONTRL.iuseq = 1;
  CONTRL.ires = 1;
  MODINV.dwsl(2) = 1.0f;
  VMOD3D.qval(2, 2, 2) = 150.0f;
  RESLTN.resol(1) = 0.9f;
  final_model_report(1);
  const Lines l = lines("output.txt");
  ASSERT_EQ(l.size(), 26u);
  EXPECT_EQ(l[2], " FINAL Q MODEL");
  EXPECT_EQ(l[4], " layer  2     Q nodes          z =    5.0");
  EXPECT_EQ(l[6], "    0.0  150.0    0.0");
  EXPECT_EQ(l[11], layer(2, "Q    ", 5.0));
  EXPECT_EQ(l[19], " RESOLUTION : GRIDOINT NUMBER, DIAGONAL RESOLUTION ELEMENT (-1.0 indicates fixed Q gridpoint)");
  EXPECT_EQ(l[22], "     1: 0.9000");
  EXPECT_EQ(l[24], layer(3, "Q    ", 10.0));
  EXPECT_EQ(l[25], "     2: 0.0000");
}

// "f45.txt": the whole grid of both sets, ten values to a line, with the reciprocal squared
// standard error of the parameters that have one; the hit layers listed in "output.txt".
TEST_F(ModelReports, CovarianceGridHoldsReciprocalSquaredErrors) {
  grid(10, 8, 5, 2);
  MODINV.dwsl(3) = 2.0f;   // set 1, layer 3
  RESLTN.sterr(1) = 0.5f;  // set 1, layer 2, row 2, node 2
  RESLTN.sterr(2) = 0.0f;  // not computed
  const int p = 48 + 2 * 8 + 1;  // set 1, layer 3, row 4, node 2
  RESLTN.sterr(p) = 2.0f;
  RESLTN.sterr(p + 1) = 0.25f;
  MODINV.ipnode(p + 1) = 0;  // fixed: no inverted parameter
  covariance_grid();
  const Lines f = masked("f45.txt");
  ASSERT_EQ(f.size(), 5u + 2 * 40);
  EXPECT_EQ(f[0], " 10  8  5      1/Diag. Covariance, Computed  DATE TIME");
  EXPECT_EQ(f[4], "  0  0  0");
  const std::string z = " 0.000E+00";
  auto row = [&](const std::string& second) {
    std::string r = z + second;
    for (int i = 0; i < 8; ++i) r += z;
    return r;
  };
  // Layer 2 of set 1 starts after the 8 rows of layer 1; its row 2 holds parameter 1.
  EXPECT_EQ(f[5 + 8], row(z));
  EXPECT_EQ(f[5 + 9], row(" 0.400E+01"));
  EXPECT_EQ(f[5 + 16 + 3], row(" 0.250E+00"));
  EXPECT_EQ(RESLTN.cvdiag(2), 0.0f);
  EXPECT_EQ(RESLTN.cvdiag(p + 1), 0.0f);
  const Lines l = lines("output.txt");
  ASSERT_EQ(l.size(), 2u + 2 + 6);
  EXPECT_EQ(l[1], " 1/(Covariance Diag. )");
  EXPECT_EQ(l[3], layer(3, "P-Vel", 10.0));
  EXPECT_EQ(l[6], row(" 0.250E+00"));
}

TEST_F(ModelReports, ParameterPairsOnlyWithFixedNodes) {
  grid(3, 3, 4, 1);
  MODINV.inf = 0;
  parameter_index_pairs();
  close_all_files();
  EXPECT_FALSE(wd.exists("nodes.out"));
  MODINV.inf = 1;
  MODINV.ipnode(2) = 0;
  parameter_index_pairs();
  EXPECT_EQ(lines("nodes.out"), (Lines{"      1      1", "      2      0"}));
}

TEST_F(ModelReports, BendingLineWithoutCallsPrintsZero) {
  UPB.npbcal = 0;
  UPB.pbits = 0.0f;
  bending_statistics();
  UPB.npbcal = 8;
  UPB.pbits = 20.0f;
  bending_statistics();
  const std::string head = " For         0 calls to MINIMA, average number psuedo-bending iter. =   0.00";
  EXPECT_EQ(lines("output.txt"), (Lines{"", head, "",
                                        " For         8 calls to MINIMA, average number psuedo-bending iter. =   2.50"}));
}

// The whole of OUTEND for a location-only run: the closing line comes last.
TEST_F(ModelReports, OutendEndsWithTheClosingLine) {
  CONTRL.i3d = 2;
  CONTRL.nitmax = 0;
  OUTEND();
  const Lines l = masked("output.txt");
  ASSERT_GE(l.size(), 4u);
  EXPECT_EQ(l[l.size() - 4], "");
  EXPECT_EQ(l[l.size() - 3], " For         0 calls to MINIMA, average number psuedo-bending iter. =   0.00");
  EXPECT_EQ(l[l.size() - 2], "");
  EXPECT_EQ(l.back(), " Computation finished at DATE TIME");
}

}  // namespace
