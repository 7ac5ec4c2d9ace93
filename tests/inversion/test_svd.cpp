// Singular value decomposition against an independent one-sided Jacobi SVD in double precision.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <ostream>
#include <random>
#include <string>
#include <vector>

#include "inversion/svd.h"
#include "shared/records.h"
#include "shared/textio.h"
#include "../support/workdir.h"

namespace {

// Machine constants as the per-pass reset sets them.
void set_machine_constants() {
  MACHIN.eta = float(std::ldexp(1.0, -52));
  MACHIN.tol = float(std::ldexp(1.0, -45));
}

// Reference decomposition of an m x n matrix (row-major): singular values descending,
// right singular vectors as columns of v (n x n, row-major).
struct RefSvd {
  std::vector<double> s, v, u;  // u: m x n, row-major
};
RefSvd jacobi(std::vector<double> a, int m, int n) {
  std::vector<double> v(n * n, 0.0);
  for (int i = 0; i < n; ++i) v[i * n + i] = 1.0;
  for (int sweep = 0; sweep < 100; ++sweep) {
    double off = 0.0;
    for (int p = 0; p < n; ++p)
      for (int q = p + 1; q < n; ++q) {
        double al = 0, be = 0, ga = 0;
        for (int i = 0; i < m; ++i) {
          al += a[i * n + p] * a[i * n + p];
          be += a[i * n + q] * a[i * n + q];
          ga += a[i * n + p] * a[i * n + q];
        }
        if (ga == 0.0) continue;
        off = std::max(off, std::fabs(ga) / std::sqrt(al * be));
        const double zeta = (be - al) / (2 * ga);
        const double t = (zeta >= 0 ? 1.0 : -1.0) / (std::fabs(zeta) + std::sqrt(1 + zeta * zeta));
        const double c = 1 / std::sqrt(1 + t * t), s = c * t;
        for (int i = 0; i < m; ++i) {
          const double x = a[i * n + p], y = a[i * n + q];
          a[i * n + p] = c * x - s * y;
          a[i * n + q] = s * x + c * y;
        }
        for (int i = 0; i < n; ++i) {
          const double x = v[i * n + p], y = v[i * n + q];
          v[i * n + p] = c * x - s * y;
          v[i * n + q] = s * x + c * y;
        }
      }
    if (off < 1e-15) break;
  }
  RefSvd r;
  std::vector<int> order(n);
  std::vector<double> norm(n);
  for (int j = 0; j < n; ++j) {
    double ss = 0;
    for (int i = 0; i < m; ++i) ss += a[i * n + j] * a[i * n + j];
    norm[j] = std::sqrt(ss);
    order[j] = j;
  }
  std::sort(order.begin(), order.end(), [&](int x, int y) { return norm[x] > norm[y]; });
  r.s.resize(n);
  r.v.assign(n * n, 0);
  r.u.assign(m * n, 0);
  for (int k = 0; k < n; ++k) {
    const int j = order[k];
    r.s[k] = norm[j];
    for (int i = 0; i < n; ++i) r.v[i * n + k] = v[i * n + j];
    for (int i = 0; i < m; ++i) r.u[i * n + k] = norm[j] > 0 ? a[i * n + j] / norm[j] : 0;
  }
  return r;
}

// The matrix in the column layout of row capacity 100, with one right-hand side.
struct Packed {
  std::vector<double> a = std::vector<double>(SVD_NRA * 6, 0.0);
  double& operator()(int i, int j) { return a[(i - 1) + SVD_NRA * (j - 1)]; }
};

struct SvdCase {
  int m;
  int zero_col;  // 0: none
  unsigned seed;
};

// Cases print and are named by their shape: rows, empty column, seed.
std::string case_name(const SvdCase& c) {
  return std::to_string(c.m) + "_rows" + (c.zero_col ? "_column_" + std::to_string(c.zero_col) + "_empty" : "") +
         "_seed_" + std::to_string(c.seed);
}
void PrintTo(const SvdCase& c, std::ostream* os) { *os << case_name(c); }

class FksvdRandom : public ::testing::TestWithParam<SvdCase> {};

// Singular values, vectors (up to sign) and the least-squares solution of a 4-column system.
TEST_P(FksvdRandom, MatchesReferenceDecomposition) {
  reset();
  set_machine_constants();
  const SvdCase c = GetParam();
  const int m = c.m, n = 4;
  std::mt19937 gen(c.seed);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::vector<double> rows(m * n), b(m);
  Packed P;
  for (int i = 1; i <= m; ++i) {
    for (int j = 1; j <= n; ++j) {
      // Columns of different scale, as in a location system (time, then km derivatives).
      double v = float(dist(gen) * (j == 1 ? 1.0 : 0.2 * j));
      if (j == c.zero_col) v = 0;
      rows[(i - 1) * n + (j - 1)] = v;
      P(i, j) = v;
    }
    b[i - 1] = float(dist(gen));
    P(i, 5) = b[i - 1];
  }
  float q[4], V[16];
  ASSERT_EQ(FKSVD(P.a.data(), q, V, 100, 4, m, n, 1, 0, -1), 0);
  const RefSvd r = jacobi(rows, m, n);
  const double smax = r.s[0];
  for (int k = 0; k < n; ++k) {
    EXPECT_NEAR(q[k], r.s[k], 2e-5 * smax) << "singular value " << k + 1;
    if (k > 0) EXPECT_GE(q[k - 1], q[k]);
  }
  // Vectors of well separated non-zero values agree up to sign; Uᵀb likewise.
  for (int k = 0; k < n; ++k) {
    if (r.s[k] < 1e-6 * smax) continue;
    const double gap = std::min(k > 0 ? r.s[k - 1] - r.s[k] : 1e9, k + 1 < n ? r.s[k] - r.s[k + 1] : 1e9);
    if (gap < 1e-2 * smax) continue;
    double dot = 0, utb = 0;
    for (int i = 0; i < n; ++i) dot += V[i + 4 * k] * r.v[i * n + k];
    for (int i = 0; i < m; ++i) utb += r.u[i * n + k] * b[i];
    const double sgn = dot < 0 ? -1.0 : 1.0;
    EXPECT_NEAR(std::fabs(dot), 1.0, 1e-4) << "vector " << k + 1;
    EXPECT_NEAR(P(k + 1, 5) * sgn, utb, 1e-4 * (1 + std::fabs(utb))) << "transformed rhs " << k + 1;
  }
  // Minimum-norm least-squares solution over the non-zero singular values.
  for (int j = 0; j < n; ++j) {
    double x = 0, xr = 0;
    for (int k = 0; k < n; ++k) {
      if (r.s[k] < 1e-6 * smax) continue;
      x += V[j + 4 * k] * P(k + 1, 5) / q[k];
      double utb = 0;
      for (int i = 0; i < m; ++i) utb += r.u[i * n + k] * b[i];
      xr += r.v[j * n + k] * utb / r.s[k];
    }
    EXPECT_NEAR(x, xr, 2e-4 * (1 + std::fabs(xr))) << "solution component " << j + 1;
  }
}

std::vector<SvdCase> random_cases() {
  std::vector<SvdCase> v;
  const int rows[] = {4, 5, 7, 12, 30, 60, 100};
  unsigned seed = 11;
  for (int m : rows) v.push_back({m, 0, seed++});
  v.push_back({8, 1, 101});    // origin-time column empty
  v.push_back({20, 4, 102});   // depth column empty
  v.push_back({100, 3, 103});
  return v;
}
INSTANTIATE_TEST_SUITE_P(Systems, FksvdRandom, ::testing::ValuesIn(random_cases()),
                         [](const auto& info) { return case_name(info.param); });

// 3 x 3 symmetric matrices (the covariance of the error ellipse): eigenvalues and axes.
TEST(Fksvd, SymmetricThreeByThree) {
  reset();
  set_machine_constants();
  std::mt19937 gen(7);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int t = 0; t < 20; ++t) {
    double B[9], S[9];
    for (double& x : B) x = dist(gen);
    Packed P;
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) {
        double s = 0;
        for (int k = 0; k < 3; ++k) s += B[i * 3 + k] * B[j * 3 + k];
        S[i * 3 + j] = float(s);
      }
    for (int i = 0; i < 3; ++i)
      for (int j = 0; j < 3; ++j) P(i + 1, j + 1) = S[i * 3 + j];
    float q[3], V[12];  // V keeps its row capacity of 4 whatever nrv says
    ASSERT_EQ(FKSVD(P.a.data(), q, V, 100, 3, 3, 3, 0, 0, -1), 0);
    const RefSvd r = jacobi(std::vector<double>(S, S + 9), 3, 3);
    for (int k = 0; k < 3; ++k) {
      EXPECT_NEAR(q[k], r.s[k], 2e-5 * r.s[0]);
      // S v = q v for every axis.
      for (int i = 0; i < 3; ++i) {
        double sv = 0;
        for (int j = 0; j < 3; ++j) sv += S[i * 3 + j] * V[j + 4 * k];
        EXPECT_NEAR(sv, q[k] * V[i + 4 * k], 1e-4 * r.s[0]);
      }
    }
  }
}

// Small cases with a known answer: the sign convention of one column, the sort of equal
// values, a zero right-hand side and a zero matrix.
TEST(Fksvd, SmallCasesWithKnownAnswers) {
  reset();
  set_machine_constants();
  {  // one column: q is the norm; V(1,1) = -1 for A(1,1) >= 0, +1 for A(1,1) < 0
    for (double a1 : {3.0, -3.0}) {
      Packed P;
      P(1, 1) = a1;
      P(2, 1) = 4.0;
      P(1, 2) = 1.0;
      float q[1], V[4];
      ASSERT_EQ(FKSVD(P.a.data(), q, V, 100, 4, 2, 1, 1, 0, -1), 0);
      EXPECT_FLOAT_EQ(q[0], 5.0f);
      EXPECT_EQ(V[0], a1 >= 0 ? -1.0f : 1.0f);
      // The right-hand side is not negated with V: V*(U^T b)/q still solves the system.
      EXPECT_NEAR(V[0] * P(1, 2) / q[0], a1 * 1.0 / 25.0, 1e-7);
    }
  }
  {  // diag(2, 2): equal values, the later index moves to the front
    Packed P;
    P(1, 1) = 2.0;
    P(2, 2) = 2.0;
    P(1, 3) = 1.0;  // b = (1, 0)
    float q[2], V[8];
    ASSERT_EQ(FKSVD(P.a.data(), q, V, 100, 4, 2, 2, 1, 0, -1), 0);
    EXPECT_FLOAT_EQ(q[0], 2.0f);
    EXPECT_FLOAT_EQ(q[1], 2.0f);
    EXPECT_EQ(std::fabs(V[0 + 4 * 0]), 0.0f);  // column 1 of V is now e2
    EXPECT_EQ(std::fabs(V[1 + 4 * 0]), 1.0f);
    EXPECT_EQ(P(1, 3), 0.0);                   // U^T b rows exchanged with it
    EXPECT_EQ(std::fabs(P(2, 3)), 1.0);
  }
  {  // zero right-hand side stays zero; no right-hand side leaves column n+1 alone
    Packed P, R;
    std::mt19937 gen(3);
    std::uniform_real_distribution<double> dist(-1.0, 1.0);
    for (int i = 1; i <= 6; ++i)
      for (int j = 1; j <= 4; ++j) P(i, j) = R(i, j) = dist(gen);
    for (int i = 1; i <= 6; ++i) R(i, 5) = 7.0;
    float q[4], V[16], q2[4], V2[16];
    ASSERT_EQ(FKSVD(P.a.data(), q, V, 100, 4, 6, 4, 1, 0, -1), 0);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(P(i, 5), 0.0);
    ASSERT_EQ(FKSVD(R.a.data(), q2, V2, 100, 4, 6, 4, 0, 0, -1), 0);
    for (int i = 1; i <= 6; ++i) EXPECT_EQ(R(i, 5), 7.0);
    for (int k = 0; k < 4; ++k) EXPECT_EQ(q[k], q2[k]);
  }
  {  // a zero matrix: all values 0 and V a permutation (equal values are re-sorted)
    Packed P;
    float q[4], V[16];
    ASSERT_EQ(FKSVD(P.a.data(), q, V, 100, 4, 5, 4, 1, 0, -1), 0);
    for (int k = 0; k < 4; ++k) {
      EXPECT_EQ(q[k], 0.0f);
      float sum = 0;
      for (int i = 0; i < 4; ++i) sum += std::fabs(V[i + 4 * k]);
      EXPECT_EQ(sum, 1.0f);
    }
  }
}

// With U asked for, the first n columns of A hold orthonormal U with A = U diag(q) V^T.
TEST(Fksvd, FormsUWhenAsked) {
  reset();
  set_machine_constants();
  std::mt19937 gen(5);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  const int m = 9, n = 4;
  Packed P, A0;
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= n; ++j) P(i, j) = A0(i, j) = dist(gen);
  float q[4], V[16];
  ASSERT_EQ(FKSVD(P.a.data(), q, V, 100, 4, m, n, 0, 1, 1), 0);
  for (int i = 1; i <= m; ++i)
    for (int j = 1; j <= n; ++j) {
      double s = 0;
      for (int k = 1; k <= n; ++k) s += P(i, k) * q[k - 1] * V[(j - 1) + 4 * (k - 1)];
      EXPECT_NEAR(s, A0(i, j), 1e-5);
    }
}

// Non-finite or overflowing entries end the decomposition (converged or reported), never a
// sweep without end; a reported failure leaves its line in "output.txt".
TEST(Fksvd, NonFiniteMatrixEnds) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  reset();
  set_machine_constants();
  int failures = 0;
  for (double bad : {std::nan(""), HUGE_VAL, -HUGE_VAL, 1e30})
    for (int bi = 1; bi <= 5; ++bi)
      for (int bj = 1; bj <= 5; ++bj) {
        Packed P;
        for (int i = 1; i <= 5; ++i)
          for (int j = 1; j <= 5; ++j) P(i, j) = std::sin(i * 3.1 + j * 1.7);
        P(bi, bj) = bad;
        float q[4], V[16];
        if (FKSVD(P.a.data(), q, V, 100, 4, 5, 4, 1, 0, -1) != 0) ++failures;
      }
  close_all_files();
  const auto lines = dir.exists("output.txt") ? dir.lines("output.txt") : std::vector<std::string>{};
  EXPECT_EQ(int(lines.size()), failures);
  for (const auto& l : lines) EXPECT_NE(l.find("not converged after  75 QR sweeps"), std::string::npos) << l;
}

// A finite matrix whose squares overflow single precision mid-way never meets the
// splitting tests: the sweeps stop at their bound and the failure is reported.
TEST(Fksvd, UnconvergedSweepsAreReported) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  reset();
  set_machine_constants();
  Packed P;
  for (int i = 1; i <= 5; ++i)
    for (int j = 1; j <= 5; ++j) P(i, j) = std::sin(i * 3.1 + j * 1.7);
  P(2, 2) = P(4, 4) = 1e19;
  float q[4], V[16];
  EXPECT_EQ(FKSVD(P.a.data(), q, V, 100, 4, 5, 4, 1, 0, -1), 3);
  close_all_files();
  EXPECT_EQ(dir.lines("output.txt"),
            std::vector<std::string>{" *** FKSVD: singular value  3 not converged after  75 QR sweeps ***"});
}

TEST(Hyrot, RotatesPairs) {
  float x[2] = {1.0f, 0.0f}, y[2] = {0.0f, 1.0f};
  HYROT(2, x, y, 0.6f, 0.8f, 2);
  EXPECT_FLOAT_EQ(x[0], 0.6f);
  EXPECT_FLOAT_EQ(y[0], -0.8f);
  EXPECT_FLOAT_EQ(x[1], 0.8f);
  EXPECT_FLOAT_EQ(y[1], 0.6f);
}

}  // namespace
