#include "inversion/cholesky.h"

#include <atomic>
#include <cmath>
#include <vector>

#include "shared/records.h"
#include "shared/threads.h"

// Every element of the factor is formed as in the plain row-by-row loop: its matrix value,
// less the products of earlier columns in increasing column order, each product formed in
// double and each difference rounded to single precision, then multiplied by the stored
// reciprocal diagonal. Only the order in which elements are formed differs: a block of
// rows is carried along together, column after column, so that many independent elements
// advance at once in vector lanes. The results are the same bits.
// Blocks of rows are shared out over threads in increasing order. A block needs the rows
// above it only when it reaches their columns, and blocks finish in order, so the blocks
// in hand advance together and wait only near their ends, for the blocks just above. A
// block writes its rows when they are complete; after a failed pivot no later block
// writes anything, so ul is left as the plain loop leaves it.
// The vector routines are built for AVX-512, AVX2 and plain x86-64, each with a block
// shape that fits its registers, and the one the processor runs is chosen at run time;
// with no contraction they all give the same bits.

// Vector helpers are always inlined; their by-value ABI never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

constexpr int LANES = 8;  // doubles per vector
constexpr int MAXRB = 16; // most rows of a block, over the shapes

typedef double vd __attribute__((vector_size(LANES * sizeof(double))));
typedef float vf __attribute__((vector_size(LANES * sizeof(float))));

// Stands in for absent rows of a partial tile.
const float zero_row[MAXPARI] = {};

inline long row_start(long i) { return i * (i + 1) / 2; }  // 0-based row i of the packed triangle

// Work storage of the calling thread, grown on first use (every thread has its own).
double* thread_work(std::size_t n) {
  thread_local std::vector<double> work;
  if (work.size() < n) work.resize(n);
  return work.data();
}

// Each lane rounded to single precision and widened again.
[[gnu::always_inline]] inline vd to_single(const vd& x) {
  return __builtin_convertvector(__builtin_convertvector(x, vf), vd);
}

[[gnu::always_inline]] inline vd load(const double* p) {
  vd v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

[[gnu::always_inline]] inline void store(double* p, const vd& v) { __builtin_memcpy(p, &v, sizeof v); }

// How far the factorisation has gone: the number of leading rows complete in ul, or -1
// once a pivot has failed. Rows complete in increasing order.
struct Progress {
  std::atomic<int> rows{0};

  // Wait until rows 0..need-1 are complete; false when a pivot has failed. The rows are
  // mostly a moment away, so the wait spins for a while before it sleeps: waking a
  // sleeping thread can take longer than the wait itself.
  bool wait_for(int need, int& seen) {
    for (int spin = 0; spin < 20000 && seen >= 0 && seen < need; ++spin) {
      __builtin_ia32_pause();
      seen = rows.load(std::memory_order_acquire);
    }
    while (seen >= 0 && seen < need) {
      rows.wait(seen, std::memory_order_acquire);
      seen = rows.load(std::memory_order_acquire);
    }
    return seen >= 0;
  }
  void publish(int value) {
    rows.store(value, std::memory_order_release);
    rows.notify_all();
  }
};

// The factorisation of one block of RB rows, NJ columns formed together.
// panel: L of the block's rows, transposed, element (row i0 + r, column k) at
// panel[k * RB + r], held as double (the values are single precision).
// square: the rows' own square block after the products of earlier blocks, (r, c) at [c * RB + r].
template <int RB, int NJ>
struct Block {
  static constexpr int ROWS = RB;
  static constexpr int VB = RB / LANES;  // vectors across a block row
  static_assert(RB % LANES == 0 && RB <= MAXRB);

  // acc[c] -= panel(k, .) * b(c, k) for k = 0..kend-1, in order, rounding every difference.
  // Column c's values of row k come from brow[c][k * STRIDE].
  template <class T, int STRIDE>
  [[gnu::always_inline]] static void subtract_products(vd (&acc)[NJ][VB], const double* panel, long kend,
                                                       const T* const (&brow)[NJ]) {
    for (long k = 0; k < kend; ++k) {
      vd p[VB];
      for (int v = 0; v < VB; ++v) p[v] = load(panel + k * RB + v * LANES);
      for (int c = 0; c < NJ; ++c) {
        const double b = double(brow[c][k * STRIDE]);
        for (int v = 0; v < VB; ++v) acc[c][v] = to_single(acc[c][v] - p[v] * b);
      }
    }
  }

  // Matrix values a(i0 + r, j0 + c) of the tile, 0 for absent rows, for rows below r0 + c
  // (the upper part of a square block) and for absent columns.
  [[gnu::always_inline]] static void load_tile(vd (&acc)[NJ][VB], const float* a, long i0, int nrow, long j0,
                                               int ncol, int skew) {
    for (int c = 0; c < NJ; ++c)
      for (int v = 0; v < VB; ++v) {
        vd x = {};
        for (int l = 0; l < LANES; ++l) {
          const int r = v * LANES + l;
          if (c < ncol && r < nrow && r >= skew + c) x[l] = double(a[row_start(i0 + r) + j0 + c]);
        }
        acc[c][v] = x;
      }
  }

  // Form rows i0 .. i0+nrow-1 of the factor; write them to ul when all their pivots pass.
  // Returns false at the first failing pivot, having written the rows before it and the
  // failing row up to its diagonal, as the plain loop leaves them; false also when a block
  // above has failed, having written nothing.
  [[gnu::always_inline]] static bool factor(const float* a, float* ul, long i0, int nrow, float rn,
                                            Progress& done) {
    double* const panel = thread_work(std::size_t(i0 + RB) * RB + RB * RB);
    double* const square = panel + (i0 + RB) * RB;
    int seen = done.rows.load(std::memory_order_acquire);
    if (seen < 0) return false;
    vd acc[NJ][VB];
    // Columns left of the block: every element takes the products of all earlier columns,
    // then those of the tile's own earlier columns, then the reciprocal diagonal.
    for (long jt = 0; jt < i0; jt += NJ) {
      const int nj = int(i0 - jt < NJ ? i0 - jt : NJ);
      if (!done.wait_for(int(jt + nj), seen)) return false;
      const float* brow[NJ];
      for (int c = 0; c < NJ; ++c) brow[c] = c < nj ? ul + row_start(jt + c) : zero_row;
      load_tile(acc, a, i0, nrow, jt, nj, -RB);
      subtract_products<float, 1>(acc, panel, jt, brow);
      for (int c = 0; c < nj; ++c) {
        for (int c2 = 0; c2 < c; ++c2) {
          const double b = double(brow[c][jt + c2]);
          for (int v = 0; v < VB; ++v)
            acc[c][v] = to_single(acc[c][v] - load(panel + (jt + c2) * RB + v * LANES) * b);
        }
        const double d = double(brow[c][jt + c]);
        for (int v = 0; v < VB; ++v) store(panel + (jt + c) * RB + v * LANES, to_single(acc[c][v] * d));
      }
    }
    // The square block: products of the columns left of it, in vector lanes.
    for (int ct = 0; ct < nrow; ct += NJ) {
      const double* brow[NJ];
      for (int c = 0; c < NJ; ++c) brow[c] = panel + (ct + c < RB ? ct + c : 0);
      load_tile(acc, a, i0, nrow, i0 + ct, nrow - ct, ct);
      subtract_products<double, RB>(acc, panel, i0, brow);
      for (int c = 0; c < NJ && ct + c < RB; ++c)
        for (int v = 0; v < VB; ++v) store(square + (ct + c) * RB + v * LANES, acc[c][v]);
    }
    // Then row after row within the block, with the pivot test on each diagonal.
    int nok = nrow;
    for (int r = 0; r < nrow && nok == nrow; ++r) {
      const long i = i0 + r;
      for (int c = 0; c <= r; ++c) {
        const long j = i0 + c;
        float t = float(square[c * RB + r]);
        for (long k = i0; k < j; ++k) t = float(double(t) - panel[k * RB + r] * panel[k * RB + c]);
        if (c < r) {
          panel[j * RB + r] = float(double(t) * panel[j * RB + c]);
          continue;
        }
        const double aii = double(a[row_start(i) + i]);
        if (aii + double(t) * double(rn) <= aii) {
          nok = r;
          break;
        }
        panel[i * RB + r] = float(1.0 / std::sqrt(double(t)));
      }
    }
    const int nwrite = nok < nrow ? nok + 1 : nrow;
    for (int r = 0; r < nwrite; ++r) {
      const long i = i0 + r;
      const long kend = r < nok ? i + 1 : i;
      float* out = ul + row_start(i);
      for (long k = 0; k < kend; ++k) out[k] = float(panel[k * RB + r]);
    }
    done.publish(nok == nrow ? int(i0 + nrow) : -1);
    return nok == nrow;
  }
};

// The three builds, each with a block shape for its registers: 16 rows by 8 columns in the
// 32 registers of eight doubles; 8 rows by 6 columns in the 16 registers of four or two
// (the shape that ran fastest there).
using BlockAvx512 = Block<16, 8>;
using BlockAvx2 = Block<8, 6>;
using BlockPlain = Block<8, 6>;

using FactorFn = bool (*)(const float*, float*, long, int, float, Progress&);

__attribute__((target("avx512f"))) bool factor_avx512(const float* a, float* ul, long i0, int nrow, float rn,
                                                      Progress& done) {
  return BlockAvx512::factor(a, ul, i0, nrow, rn, done);
}
__attribute__((target("avx2"))) bool factor_avx2(const float* a, float* ul, long i0, int nrow, float rn,
                                                 Progress& done) {
  return BlockAvx2::factor(a, ul, i0, nrow, rn, done);
}
bool factor_plain(const float* a, float* ul, long i0, int nrow, float rn, Progress& done) {
  return BlockPlain::factor(a, ul, i0, nrow, rn, done);
}

struct FactorCode {
  FactorFn fn;
  int rows;
};

FactorCode factor_code(SolverIsa isa) {
  switch (isa) {
    case SolverIsa::avx512: return {factor_avx512, BlockAvx512::ROWS};
    case SolverIsa::avx2: return {factor_avx2, BlockAvx2::ROWS};
    case SolverIsa::plain: return {factor_plain, BlockPlain::ROWS};
    case SolverIsa::best: break;
  }
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx512f")) return factor_code(SolverIsa::avx512);
  if (__builtin_cpu_supports("avx2")) return factor_code(SolverIsa::avx2);
  return factor_code(SolverIsa::plain);
}

SolverIsa chosen_isa = SolverIsa::best;

constexpr int CV = LUELMP_MAXCOLS / LANES;  // vectors across the columns
constexpr int RF = 8;                       // rows of one forward step

// t -= a * y in every lane where the term counts (k at or after the column's first
// non-zero right-hand side value), rounding the difference.
[[gnu::always_inline]] inline void masked_term(vd (&t)[CV], double a, const double* y, double k,
                                               const vd (&first)[CV]) {
  for (int v = 0; v < CV; ++v) {
    const vd d = to_single(t[v] - load(y + v * LANES) * a);
    t[v] = (first[v] <= k) ? d : t[v];
  }
}

__attribute__((target_clones("avx512f", "avx2", "default"))) void solve_columns(const float* a, int n, int ncol,
                                                                               float* x, long ldx) {
  // Work columns of the calling thread: forward values with the columns across the lanes,
  // (i, c) at fwd[i * MAXCOLS + c]; backward values column by column, (i, c) at bwd[c * ldb + i].
  const long ldb = n + LANES;
  double* const fwd = thread_work(std::size_t(n) * LUELMP_MAXCOLS + std::size_t(ldb) * LUELMP_MAXCOLS);
  double* const bwd = fwd + long(n) * LUELMP_MAXCOLS;
  // Forward substitution, a block of rows at a time, the columns across the lanes. A
  // column's terms start at its first non-zero value, as in the one-column skip.
  vd first[CV];
  double fmax = 0;
  for (int c = 0; c < LUELMP_MAXCOLS; ++c) {
    int f = 0;
    if (c < ncol)
      while (f < n && x[c * ldx + f] == 0.0f) ++f;
    first[c / LANES][c % LANES] = double(f);
    if (f > fmax) fmax = f;
  }
  for (long i0 = 0; i0 < n; i0 += RF) {
    const int nr = int(n - i0 < RF ? n - i0 : RF);
    const float* arow[RF];
    vd t[RF][CV];
    for (int r = 0; r < RF; ++r) {
      arow[r] = r < nr ? a + row_start(i0 + r) : zero_row;
      for (int v = 0; v < CV; ++v) {
        vd b = {};
        for (int l = 0; l < LANES; ++l) {
          const int c = v * LANES + l;
          if (r < nr && c < ncol) b[l] = double(x[c * ldx + i0 + r]);
        }
        t[r][v] = b;
      }
    }
    const long kmask = long(fmax) < i0 ? long(fmax) : i0;
    for (long k = 0; k < kmask; ++k)
      for (int r = 0; r < RF; ++r) masked_term(t[r], double(arow[r][k]), fwd + k * LUELMP_MAXCOLS, double(k), first);
    for (long k = kmask; k < i0; ++k) {
      vd y[CV];
      for (int v = 0; v < CV; ++v) y[v] = load(fwd + k * LUELMP_MAXCOLS + v * LANES);
      for (int r = 0; r < RF; ++r) {
        const double ar = double(arow[r][k]);
        for (int v = 0; v < CV; ++v) t[r][v] = to_single(t[r][v] - y[v] * ar);
      }
    }
    for (int r = 0; r < nr; ++r) {
      const long i = i0 + r;
      for (long k = i0; k < i; ++k) masked_term(t[r], double(arow[r][k]), fwd + k * LUELMP_MAXCOLS, double(k), first);
      const double d = double(arow[r][i]);
      for (int v = 0; v < CV; ++v) store(fwd + i * LUELMP_MAXCOLS + v * LANES, to_single(t[r][v] * d));
    }
  }
  for (int c = 0; c < ncol; ++c)
    for (long i = 0; i < n; ++i) bwd[c * ldb + i] = fwd[i * LUELMP_MAXCOLS + c];
  // Back substitution from the last row up: once x(kk) is final, its products with row kk
  // of the factor are taken from every earlier value, so each value takes its terms from
  // the last row upward, as in the one-column loop. Here the rows run across the lanes.
  for (long kk = n - 1; kk >= 0; --kk) {
    const float* row = a + row_start(kk);
    const double d = double(row[kk]);
    double xk[LUELMP_MAXCOLS];
    for (int c = 0; c < ncol; ++c) xk[c] = bwd[c * ldb + kk] = double(float(bwd[c * ldb + kk] * d));
    long ii = 0;
    for (; ii + LANES <= kk; ii += LANES) {
      vf af;
      __builtin_memcpy(&af, row + ii, sizeof af);
      const vd av = __builtin_convertvector(af, vd);
      for (int c = 0; c < ncol; ++c) store(&bwd[c * ldb + ii], to_single(load(&bwd[c * ldb + ii]) - av * xk[c]));
    }
    for (; ii < kk; ++ii)
      for (int c = 0; c < ncol; ++c) bwd[c * ldb + ii] = double(float(bwd[c * ldb + ii] - double(row[ii]) * xk[c]));
  }
  for (int c = 0; c < ncol; ++c)
    for (long i = 0; i < n; ++i) x[c * ldx + i] = float(bwd[c * ldb + i]);
}

}  // namespace

void LUDECP(const float* a, float* ul, int n, int& ier) {
  ier = 0;
  if (n <= 0) return;
  if (n > MAXPARI) table_index_error(0, n, MAXPARI);
  const float rn = float(1.0 / (16.0 * double(n)));
  const FactorCode code = factor_code(chosen_isa);
  const int nblock = (n + code.rows - 1) / code.rows;
  Progress done;
  auto block = [&](int b) {
    const long i0 = long(b) * code.rows;
    code.fn(a, ul, i0, int(n - i0 < code.rows ? n - i0 : code.rows), rn, done);
  };
  // Small orders are not worth the threads.
  if (n < 256)
    for (int b = 0; b < nblock && done.rows.load() >= 0; ++b) block(b);
  else
    parallel_for(nblock, block);
  if (done.rows.load() < 0) ier = 129;
}

void LUDECP_USE(SolverIsa isa) { chosen_isa = isa; }

// Forward substitution (skipping the leading zeros of b), then back substitution.
void LUELMP(const float* a, const float* b, int n, float* x) {
  long ip = 1;
  int iw = 0;
  for (int i = 1; i <= n; ++i) {
    float t = b[i - 1];
    if (iw != 0) {
      ip = ip + iw - 1;
      for (int k = iw; k <= i - 1; ++k) {
        t = float(double(t) - double(a[ip - 1]) * double(x[k - 1]));
        ++ip;
      }
    } else {
      if (t != 0.0f) iw = i;
      ip = ip + i - 1;
    }
    x[i - 1] = float(double(t) * double(a[ip - 1]));
    ++ip;
  }
  for (int ii = n; ii >= 1; --ii) {
    --ip;
    long is = ip;
    float t = x[ii - 1];
    int kk = n;
    for (int k = ii + 1; k <= n; ++k) {
      t = float(double(t) - double(a[is - 1]) * double(x[kk - 1]));
      --kk;
      is = is - kk;
    }
    x[ii - 1] = float(double(t) * double(a[is - 1]));
  }
}

void LUELMP_COLUMNS(const float* a, int n, int ncol, float* x, long ldx) {
  if (n <= 0 || ncol <= 0) return;
  if (n > MAXPARI) table_index_error(0, n, MAXPARI);
  if (ncol > LUELMP_MAXCOLS) table_index_error(0, ncol, LUELMP_MAXCOLS);
  solve_columns(a, n, ncol, x, ldx);
}
