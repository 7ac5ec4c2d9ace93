// Packed Cholesky factorisation and solution: agreement with the plain loop order bit for
// bit, accuracy against a double-precision solve, failure rows, and the zero skip.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <random>
#include <vector>

#include "inversion/cholesky.h"
#include "shared/threads.h"
#include "../support/literal_cholesky.h"

namespace {

using testing_support::literal_LUDECP;

long pos(long i, long j) { return i * (i - 1) / 2 + j; }  // 1-based (i >= j)

// A packed symmetric matrix with entries in [-1, 1] and the diagonal shifted by `shift`
// (positive definite for shifts well above sqrt(n), indefinite for small or negative ones).
std::vector<float> random_packed(int n, double shift, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> a(std::size_t(pos(n, n)) + 1);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) a[pos(i, j) - 1] = u(g) + (i == j ? float(shift) : 0.0f);
  return a;
}

std::vector<float> random_vector(int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  std::vector<float> b(n);
  for (float& v : b) v = u(g);
  return b;
}

// Runs the body with each vector code of the solver, then goes back to the processor's choice.
template <class F>
void for_each_isa(F&& body) {
  testing_support::for_each_solver_isa([&](SolverIsa isa) {
    SCOPED_TRACE(testing::Message() << "instruction set " << int(isa));
    body();
  });
}

bool same_bits(const float* x, const float* y, long n) { return std::memcmp(x, y, sizeof(float) * n) == 0; }

// Double-precision Cholesky solve of the packed matrix, as the accuracy reference.
std::vector<double> solve_double(const std::vector<float>& ap, int n, const std::vector<float>& b) {
  std::vector<double> L(ap.begin(), ap.end()), x(b.begin(), b.end());
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) {
      double s = L[pos(i, j) - 1];
      for (int k = 1; k < j; ++k) s -= L[pos(i, k) - 1] * L[pos(j, k) - 1];
      L[pos(i, j) - 1] = i == j ? std::sqrt(s) : s / L[pos(j, j) - 1];
    }
  for (int i = 1; i <= n; ++i) {
    for (int k = 1; k < i; ++k) x[i - 1] -= L[pos(i, k) - 1] * x[k - 1];
    x[i - 1] /= L[pos(i, i) - 1];
  }
  for (int i = n; i >= 1; --i) {
    for (int k = i + 1; k <= n; ++k) x[i - 1] -= L[pos(k, i) - 1] * x[k - 1];
    x[i - 1] /= L[pos(i, i) - 1];
  }
  return x;
}

// Orders around the block sizes of the fast factorisation (one row, partial and full
// blocks and tiles) and a few larger ones, factorised on the threads (from 256 on); in
// place and into a separate array, with every vector code.
TEST(Ludecp, SameBitsAsThePlainLoopOrder) {
  for (int n : {1, 2, 7, 8, 9, 15, 16, 17, 31, 33, 64, 100, 255, 257, 600, 1001}) {
    SCOPED_TRACE(n);
    const std::vector<float> a = random_packed(n, 0.6 * n + 2, 11u * n);
    std::vector<float> ref = a;
    int ier_ref = -1;
    literal_LUDECP(ref.data(), ref.data(), n, ier_ref);
    ASSERT_EQ(ier_ref, 0);
    for_each_isa([&] {
      std::vector<float> fast = a;
      int ier = -1;
      LUDECP(fast.data(), fast.data(), n, ier);
      EXPECT_EQ(ier, 0);
      EXPECT_TRUE(same_bits(ref.data(), fast.data(), pos(n, n)));
      std::vector<float> out(a.size(), 7.0f);
      LUDECP(a.data(), out.data(), n, ier);
      EXPECT_EQ(ier, 0);
      EXPECT_TRUE(same_bits(ref.data(), out.data(), pos(n, n)));
    });
  }
}

// The factor and solve against a double-precision solve: a backward-stable single-precision
// solve of these well-conditioned systems (condition about 3) errs by a small multiple of
// n times the unit roundoff 2^-24; 4 n u is far below what any wrong term would give.
TEST(Ludecp, SolvesRandomSystemsToSinglePrecision) {
  for (int n : {3, 40, 301, 2000}) {
    SCOPED_TRACE(n);
    const std::vector<float> a = random_packed(n, 0.75 * n, 5u + n);
    const std::vector<float> b = random_vector(n, 9u + n);
    std::vector<float> f = a, x = b;
    int ier = -1;
    LUDECP(f.data(), f.data(), n, ier);
    ASSERT_EQ(ier, 0);
    LUELMP(f.data(), x.data(), n, x.data());
    const std::vector<double> xd = solve_double(a, n, b);
    double err = 0, norm = 0;
    for (int i = 0; i < n; ++i) {
      err = std::max(err, std::fabs(x[i] - xd[i]));
      norm = std::max(norm, std::fabs(xd[i]));
    }
    EXPECT_LT(err / norm, 4.0 * n * std::ldexp(1.0, -24));
  }
}

// A matrix that is not positive definite stops at its first failing pivot with 129,
// leaving exactly what the plain loop leaves: earlier rows complete, the failing row up
// to its diagonal, the rest as it was; on the threads too, where the blocks below the
// failing one are already under way.
TEST(Ludecp, IndefiniteMatrixStopsAtTheFailingRow) {
  struct Case {
    int n;
    int bad_row;     // diagonal made non-positive after elimination (0: random indefinite)
    double shift;
  };
  for (const Case& c : {Case{1, 1, 0}, Case{5, 1, 10}, Case{40, 21, 40}, Case{40, 17, 40}, Case{300, 250, 300},
                        Case{700, 403, 700}, Case{120, 0, 2.0}, Case{400, 0, 3.0}, Case{50, 0, -1.0}}) {
    SCOPED_TRACE(c.n * 1000 + c.bad_row);
    std::vector<float> a = random_packed(c.n, c.shift, 3u * c.n + c.bad_row);
    if (c.bad_row == 1) a[0] = 0.0f;
    else if (c.bad_row > 1) a[pos(c.bad_row, c.bad_row) - 1] = -1.0f;
    std::vector<float> ref = a, out_ref(a.size(), 7.0f);
    int ier_ref = -1;
    literal_LUDECP(ref.data(), ref.data(), c.n, ier_ref);
    literal_LUDECP(a.data(), out_ref.data(), c.n, ier_ref);
    ASSERT_EQ(ier_ref, 129);
    for_each_isa([&] {
      std::vector<float> fast = a, out(a.size(), 7.0f);
      int ier = -1, ier_out = -1;
      LUDECP(fast.data(), fast.data(), c.n, ier);
      LUDECP(a.data(), out.data(), c.n, ier_out);
      EXPECT_EQ(ier, 129);
      EXPECT_EQ(ier_out, 129);
      EXPECT_TRUE(same_bits(ref.data(), fast.data(), pos(c.n, c.n)));
      EXPECT_TRUE(same_bits(out_ref.data(), out.data(), pos(c.n, c.n)));
      if (c.bad_row > 0) {
        // The failing row's diagonal is not written; the next row is untouched.
        EXPECT_EQ(out[pos(c.bad_row, c.bad_row) - 1], 7.0f);
        if (c.bad_row < c.n) EXPECT_EQ(out[pos(c.bad_row + 1, 1) - 1], 7.0f);
        if (c.bad_row > 1) EXPECT_NE(out[pos(c.bad_row, c.bad_row - 1) - 1], 7.0f);
      }
    });
  }
}

// A positive pivot too small to change its diagonal element: a11 = 1, a21 = L and
// a22 = L^2 + 7/64 exactly (L = 2^20 + 1622197/8, both single-precision values), so the
// pivot is 7/64 against a diagonal of about 2^40. Added as pivot/(16 n), it still shows in
// double precision for n = 2 but no longer for n = 64: the order fails there at row 2.
TEST(Ludecp, NegligiblePositivePivotFailsByTheOrderScaledTest) {
  for (int n : {2, 64}) {
    SCOPED_TRACE(n);
    std::vector<float> a(pos(n, n), 0.0f);
    for (int i = 1; i <= n; ++i) a[pos(i, i) - 1] = 1.0f;
    a[pos(2, 1) - 1] = 1251350.625f;
    a[pos(2, 2) - 1] = 1565878386688.0f;
    std::vector<float> ref = a;
    int ier_ref = -1;
    literal_LUDECP(ref.data(), ref.data(), n, ier_ref);
    EXPECT_EQ(ier_ref, n == 2 ? 0 : 129);
    for_each_isa([&] {
      std::vector<float> fast = a;
      int ier = -1;
      LUDECP(fast.data(), fast.data(), n, ier);
      EXPECT_EQ(ier, ier_ref);
      EXPECT_TRUE(same_bits(ref.data(), fast.data(), pos(n, n)));
      if (n == 2) EXPECT_EQ(fast[pos(2, 2) - 1], float(1.0 / std::sqrt(0.109375)));
    });
  }
}

TEST(Ludecp, OrderZeroWritesNothing) {
  float a[2] = {5.0f, 6.0f}, b[2] = {1.0f, 2.0f};
  int ier = -1;
  LUDECP(a, a, 0, ier);
  EXPECT_EQ(ier, 0);
  LUELMP(a, b, 0, b);
  LUELMP_COLUMNS(a, 0, 1, b, 2);
  EXPECT_EQ(a[0], 5.0f);
  EXPECT_EQ(a[1], 6.0f);
  EXPECT_EQ(b[0], 1.0f);
  EXPECT_EQ(b[1], 2.0f);
}

// The forward substitution written out in full, without the skip of leading zeros.
void forward_back_full(const float* a, float* x, int n) {
  for (int i = 1; i <= n; ++i) {
    float t = x[i - 1];
    for (int k = 1; k < i; ++k) t = float(double(t) - double(a[pos(i, k) - 1]) * double(x[k - 1]));
    x[i - 1] = float(double(t) * double(a[pos(i, i) - 1]));
  }
  for (int i = n; i >= 1; --i) {
    float t = x[i - 1];
    for (int k = n; k > i; --k) t = float(double(t) - double(a[pos(k, i) - 1]) * double(x[k - 1]));
    x[i - 1] = float(double(t) * double(a[pos(i, i) - 1]));
  }
}

// Right-hand sides with leading zeros (none, some, all but the last, all): the skip gives
// the bits of the full substitution, and so does the many-column solve with every vector
// code, each column as if it were solved alone, for full and partial groups of columns
// and orders around its tiles and blocks. A column of negative zeros tells the skip from
// the full substitution (a skipped term would turn -0 into +0), so the many-column solve
// must skip exactly the leading zeros of each column.
TEST(Luelmp, LeadingZerosAndManyColumnsGiveTheOneColumnBits) {
  for (int n : {1, 9, 50, 97, 333}) {
    SCOPED_TRACE(n);
    std::vector<float> f = random_packed(n, 0.7 * n + 2, 17u + n);
    int ier = -1;
    LUDECP(f.data(), f.data(), n, ier);
    ASSERT_EQ(ier, 0);
    for (int ncol : {1, 5, LUELMP_MAXCOLS}) {
      std::vector<float> cols(std::size_t(ncol) * n), one(std::size_t(ncol) * n);
      for (int c = 0; c < ncol; ++c) {
        const std::vector<float> b = random_vector(n, 100u * n + c);
        const int lead = c == 0 ? 0 : c == 1 ? n : (c * n) / ncol;
        for (int i = 0; i < n; ++i) cols[c * n + i] = c == 3 ? -0.0f : i < lead ? 0.0f : b[i];
        if (c == 2 && n > 4) cols[c * n + lead + 1] = 0.0f;  // a zero after the first non-zero
      }
      for (int c = 0; c < ncol; ++c) {
        float* x = one.data() + c * n;
        std::vector<float> full(cols.begin() + c * n, cols.begin() + (c + 1) * n);
        LUELMP(f.data(), cols.data() + c * n, n, x);
        forward_back_full(f.data(), full.data(), n);
        if (c != 3)
          EXPECT_TRUE(same_bits(full.data(), x, n)) << "column " << c;
        else if (n > 2)
          EXPECT_FALSE(same_bits(full.data(), x, n)) << "negative zeros";
      }
      for_each_isa([&] {
        std::vector<float> many = cols;
        LUELMP_COLUMNS(f.data(), n, ncol, many.data(), n);
        EXPECT_TRUE(same_bits(one.data(), many.data(), long(ncol) * n)) << ncol << " columns";
      });
    }
  }
}

// The solver's tests are run again with OMP_NUM_THREADS of 1, 2 and 8 (and QV_EXPECT_THREADS
// saying so): the count must be the one asked for, or those runs would prove nothing.
TEST(SolverThreads, RunOnTheCountAsked) {
  const char* want = std::getenv("QV_EXPECT_THREADS");
  if (!want) GTEST_SKIP() << "run without a thread count to check";
  EXPECT_EQ(thread_count(), std::atoi(want));
}

}  // namespace
