// Resolution and standard errors: against explicit matrices in double precision, the
// one-column-at-a-time reference bit for bit, the "resol.out" and "nodes.out" lines, and
// the step without degrees of freedom for the data variance.
#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "inversion/cholesky.h"
#include "inversion/resolution.h"
#include "shared/records.h"
#include "shared/textio.h"
#include "../support/literal_cholesky.h"
#include "../support/workdir.h"

namespace {

using Matrix = std::vector<std::vector<double>>;

long pos(long i, long j) { return i * (i - 1) / 2 + j; }

// A solved step: npari inversion parameters on model parameters m + 1; parameter `dropped`
// was touched but falls below the hit count, `untouched` never entered the system. The
// solution indices are a shuffled numbering of the rest. G is a random nobs x nsolve
// matrix, gtg0 = G'G, gtg = the factor of G'G + D.
struct Step {
  int npari, dropped, untouched;
  Matrix gtg0, damped;  // in solution order, from the stored single-precision values
  std::vector<int> order;  // the parameters in solution order

  Step(int npari_, int dropped_, int untouched_, double damp, unsigned seed)
      : npari(npari_), dropped(dropped_), untouched(untouched_) {
    reset();
    CONTRL_t& c = CONTRL;
    MODINV_t& mi = MODINV;
    SOLUTN_t& s = SOLUTN;
    c.hitct = 5.0f;
    c.ires = 1;
    mi.npari = npari;
    mi.npar = npari + 2;
    mi.nparv = npari + 1;
    mi.nparvi = npari - 1;
    mi.nfreep = 5;
    mi.nfrees = 1;
    mi.ninv(1) = 3;
    mi.ninv(2) = 2;
    mi.ninv(3) = 1;
    std::mt19937 g(seed);
    for (int m = 1; m <= npari; ++m) {
      mi.ndpar(m) = m + 1;
      mi.khit(m + 1) = m == untouched ? 0 : 3;
      mi.hit(m + 1) = m == dropped ? 4.5f : 7.0f;
      if (m != untouched && m != dropped) order.push_back(m);
    }
    std::shuffle(order.begin(), order.end(), g);
    const int n = int(order.size());
    s.nsolve = n;
    for (int j = 1; j <= n; ++j) s.jsol(order[j - 1]) = j;
    if (dropped > 0) s.jsol(dropped) = 2;  // left over from before the hit selection
    if (untouched > 0) s.jsol(untouched) = 0;
    const int nobs = 3 * n;
    std::normal_distribution<double> u(0.0, 1.0);
    Matrix G(nobs, std::vector<double>(n));
    for (auto& row : G)
      for (double& v : row) v = float(u(g));
    gtg0.assign(n, std::vector<double>(n));
    damped = gtg0;
    for (int a = 1; a <= n; ++a)
      for (int b = 1; b <= a; ++b) {
        double sum = 0;
        for (int r = 0; r < nobs; ++r) sum += G[r][a - 1] * G[r][b - 1];
        const float v = float(sum), vd = float(double(v) + (a == b ? damp : 0.0));
        s.gtg0.at(pos(a, b)) = v;
        s.gtg.at(pos(a, b)) = vd;
        gtg0[a - 1][b - 1] = gtg0[b - 1][a - 1] = v;
        damped[a - 1][b - 1] = damped[b - 1][a - 1] = vd;
      }
    int ier = -1;
    LUDECP(s.gtg.data(), s.gtg.data(), n, ier);
    EXPECT_EQ(ier, 0);
    s.ssqrw = 3.7f;
    c.neqs = 2;
    c.nobtot = n + 8 + 7;  // seven degrees of freedom for the variance
  }
};

// x = A^-1 B by Gauss-Jordan elimination (A symmetric positive definite, small).
Matrix solve(Matrix A, Matrix B) {
  const int n = int(A.size());
  for (int p = 0; p < n; ++p) {
    const double d = A[p][p];
    for (int k = 0; k < n; ++k) {
      A[p][k] /= d;
      B[p][k] /= d;
    }
    for (int r = 0; r < n; ++r) {
      if (r == p) continue;
      const double f = A[r][p];
      for (int k = 0; k < n; ++k) {
        A[r][k] -= f * A[p][k];
        B[r][k] -= f * B[p][k];
      }
    }
  }
  return B;
}

Matrix transpose(const Matrix& A) {
  Matrix T = A;
  for (std::size_t i = 0; i < A.size(); ++i)
    for (std::size_t j = 0; j < A.size(); ++j) T[i][j] = A[j][i];
  return T;
}

// R = (G'G + D)^-1 G'G and C = s^2 R (G'G + D)^-1, compared with resol and sterr.
TEST(Rescov, EqualsExplicitMatricesInDoublePrecision) {
  for (double damp : {0.0, 0.8, 6.0}) {
    SCOPED_TRACE(damp);
    Step st(9, 3, 6, damp, 21);
    RESCOV();
    const Matrix R = solve(st.damped, st.gtg0);
    const Matrix C = solve(st.damped, transpose(R));  // (G'G + D)^-1 R', symmetric factors
    const double s2 = double(3.7f) / 7.0;
    for (int m = 1; m <= st.npari; ++m) {
      const int p = m + 1;
      if (m == st.dropped || m == st.untouched) {
        EXPECT_EQ(RESLTN.resol(p), 0.0f) << m;
        EXPECT_EQ(RESLTN.sterr(p), 0.0f) << m;
        EXPECT_EQ(SOLUTN.jsol(m), st.npari + 1);
        continue;
      }
      const int j = SOLUTN.jsol(m) - 1;
      EXPECT_NEAR(RESLTN.resol(p), R[j][j], 2e-5) << m;
      if (damp == 0.0) EXPECT_NEAR(RESLTN.resol(p), 1.0, 2e-5) << m;
      EXPECT_NEAR(RESLTN.sterr(p), std::sqrt(s2 * std::fabs(C[j][j])), 2e-5 * std::sqrt(s2 * C[j][j])) << m;
    }
  }
}

// The one-column-at-a-time computation, writing its rows to "ref.out"; returns the work
// column as the last solve leaves it.
std::vector<float> reference_rescov(std::vector<float>& resol, std::vector<float>& sterr) {
  const MODINV_t& mi = MODINV;
  const SOLUTN_t& s = SOLUTN;
  const float s2 = float(double(s.ssqrw) / double(CONTRL.nobtot - s.nsolve - 4 * CONTRL.neqs));
  std::vector<int> jsol(mi.npari + 1);
  for (int m = 1; m <= mi.npari; ++m) {
    const int p = mi.ndpar(m);
    const bool in = mi.khit(p) != 0 && mi.hit(p) >= CONTRL.hitct && s.jsol(m) != 0;
    jsol[m] = in ? s.jsol(m) : mi.npari + 1;
  }
  std::vector<float> rhs(mi.npari + 1, 0.0f);
  for (int m = 1; m <= mi.npari; ++m) {
    if (jsol[m] > mi.npari) continue;
    const int j = jsol[m], n = s.nsolve;
    long ip = 0;
    for (int row = 1; row <= n; ++row)
      for (int col = 1; col <= row; ++col) {
        ++ip;
        if (row == j) rhs[col - 1] = s.gtg0.at(ip);
        else if (col == j && row > j) rhs[row - 1] = s.gtg0.at(ip);
      }
    LUELMP(s.gtg.data(), rhs.data(), n, rhs.data());
    write("ref.out", R"((/, "row=", I5, ", gridpoint no.=", I5, /))", m, mi.ndpar(m));
    std::vector<float> line;
    for (int i = 1; i <= mi.npari; ++i) line.push_back(rhs[jsol[i] - 1]);
    write("ref.out", "(18F7.4)", range(line.data(), mi.npari));
    resol[mi.ndpar(m)] = rhs[j - 1];
    for (int l = 0; l < n; ++l) rhs[l] = float(double(s2) * rhs[l]);
    LUELMP(s.gtg.data(), rhs.data(), n, rhs.data());
    sterr[mi.ndpar(m)] = float(std::sqrt(std::fabs(double(rhs[j - 1]))));
  }
  return rhs;
}

// Enough parameters for several groups of columns and a partial last one, and for several
// rounds of groups on the threads: with every vector code of the solver the same bits and
// the same "resol.out" as one column at a time; the dropped and the untouched parameter
// show 0.0000 in every column.
TEST(Rescov, SameAsOneColumnAtATimeAndItsResolOut) {
  for (int npari : {39, 325}) {
    SCOPED_TRACE(npari);
    testing_support::for_each_solver_isa([&](SolverIsa isa) {
      SCOPED_TRACE(testing::Message() << "instruction set " << int(isa));
      testing_support::WorkDir dir;
      testing_support::InDir in(dir.path());
      Step st(npari, 4, 30, 1.5, 5);
      CONTRL.ires = 2;
      std::vector<float> resol(MODINV.npar + 1), sterr(MODINV.npar + 1);
      const std::vector<float> rhs = reference_rescov(resol, sterr);
      RESCOV();
      for (int p = 1; p <= MODINV.npar; ++p) {
        EXPECT_EQ(std::bit_cast<std::uint32_t>(RESLTN.resol(p)), std::bit_cast<std::uint32_t>(resol[p])) << p;
        EXPECT_EQ(std::bit_cast<std::uint32_t>(RESLTN.sterr(p)), std::bit_cast<std::uint32_t>(sterr[p])) << p;
      }
      for (int l = 1; l <= SOLUTN.nsolve; ++l)
        EXPECT_EQ(std::bit_cast<std::uint32_t>(SOLUTN.rhs(l)), std::bit_cast<std::uint32_t>(rhs[l - 1])) << l;
      close_all_files();
      const std::vector<std::string> got = dir.lines("resol.out");
      EXPECT_EQ(got, dir.lines("ref.out"));
      const std::size_t value_lines = (npari + 17) / 18, per_column = 3 + value_lines;  // blank, row, blank
      ASSERT_EQ(got.size(), std::size_t(st.order.size()) * per_column);
      EXPECT_EQ(got[0], "");
      EXPECT_EQ(got[2], "");
      for (std::size_t r = 0; r < got.size(); r += per_column) {
        std::string values;
        for (std::size_t l = 0; l < value_lines; ++l) values += got[r + 3 + l];
        ASSERT_EQ(values.size(), std::size_t(7 * MODINV.npari));
        EXPECT_EQ(values.substr(7 * (st.dropped - 1), 7), " 0.0000");
        EXPECT_EQ(values.substr(7 * (st.untouched - 1), 7), " 0.0000");
      }
      // Columns in parameter order, each headed by its parameter and model parameter.
      EXPECT_EQ(got[1], "row=    1, gridpoint no.=    2");
      EXPECT_EQ(got[1 + per_column], "row=    2, gridpoint no.=    3");
      EXPECT_EQ(got[1 + 3 * per_column], "row=    5, gridpoint no.=    6");  // 4 is dropped
      EXPECT_EQ(got[3].size(), std::size_t(18 * 7));
      EXPECT_FALSE(dir.exists("output.txt"));
      if (npari == 39)
        EXPECT_EQ(dir.lines("nodes.out"),
                  std::vector<std::string>{"     41     40     39     38      5      1      3      2      1   0.0001"});
    });
  }
}

// Without damping the resolution matrix is the identity: every column of "resol.out"
// prints as a unit row in parameter order, whatever the solution numbering, with 0.0000
// for the dropped parameter.
TEST(Rescov, UndampedColumnsPrintAsUnitRows) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  Step st(5, 2, 0, 0.0, 13);
  CONTRL.ires = 2;
  RESCOV();
  close_all_files();
  std::vector<std::string> want;
  for (int m : {1, 3, 4, 5}) {
    want.push_back("");
    want.push_back("row=    " + std::to_string(m) + ", gridpoint no.=    " + std::to_string(m + 1));
    want.push_back("");
    std::string values;
    for (int i = 1; i <= 5; ++i) values += i == m ? " 1.0000" : " 0.0000";
    want.push_back(values);
  }
  EXPECT_EQ(dir.lines("resol.out"), want);
}

// ires 2 keeps the rows of the last step only, ires 4 those of every step; ires 1 writes
// neither file; "nodes.out" holds the one header line whatever was there.
TEST(Rescov, FilesPerResolutionSwitch) {
  for (int ires : {1, 2, 4}) {
    SCOPED_TRACE(ires);
    testing_support::WorkDir dir;
    testing_support::InDir in(dir.path());
    dir.put("nodes.out", "old header\n      1      1\n");
    Step st(6, 0, 0, 1.0, 8);
    CONTRL.ires = ires;
    open_file("nodes.out");
    if (ires >= 2) open_file("resol.out");
    RESCOV();
    RESCOV();
    close_all_files();
    if (ires == 1) {
      EXPECT_FALSE(dir.exists("resol.out"));
      EXPECT_EQ(dir.lines("nodes.out").size(), 2u);
      continue;
    }
    EXPECT_EQ(dir.lines("resol.out").size(), (ires == 2 ? 1u : 2u) * 6 * 4);
    EXPECT_EQ(dir.lines("nodes.out"),
              std::vector<std::string>{"      8      7      6      5      5      1      3      2      1   0.0001"});
  }
}

// No degrees of freedom left (nobtot - nsolve - 4 neqs of 0 or below): one warning line,
// standard errors 0, the resolution as with a defined variance.
TEST(Rescov, NoDegreesOfFreedomLeavesStandardErrorsZero) {
  for (int den : {0, -3}) {
    SCOPED_TRACE(den);
    testing_support::WorkDir dir;
    testing_support::InDir in(dir.path());
    Step st(8, 2, 0, 0.5, 3);
    RESCOV();
    std::vector<float> resol(MODINV.npar + 1);
    for (int p = 1; p <= MODINV.npar; ++p) resol[p] = RESLTN.resol(p);
    CONTRL.nobtot = SOLUTN.nsolve + 4 * CONTRL.neqs + den;
    RESCOV();
    for (int p = 1; p <= MODINV.npar; ++p) {
      EXPECT_EQ(RESLTN.sterr(p), 0.0f) << p;
      EXPECT_EQ(RESLTN.resol(p), resol[p]) << p;
    }
    EXPECT_NE(resol[4], 0.0f);
    close_all_files();
    std::ostringstream want;
    want << " *** rescov: nobtot-nsolve-4*neqs =" << std::string(den < 0 ? 5 : 6, ' ') << den
         << ", no degrees of freedom; standard errors set to 0 ***";
    EXPECT_EQ(dir.lines("output.txt"), std::vector<std::string>{want.str()});
  }
}

}  // namespace
