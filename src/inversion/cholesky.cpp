#include "inversion/cholesky.h"

#include <emmintrin.h>

#include <atomic>
#include <cmath>
#include <cstdint>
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
// The vector routines are built for AVX-512, AVX2 and plain x86-64, each with a tile that
// fits its vector registers, and the one the processor runs is chosen at run time; with
// no contraction they all give the same bits.

// Vector helpers are always inlined; their by-value ABI never matters.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {

// Vectors of W doubles. Every value the solvers keep is single precision, held widened to
// double, so that a product of two is exact and the difference is formed in double before
// it is rounded. Lanes<W> has the operations whose code GCC would not make well from
// generic vectors in a function built for another instruction set: one value in every
// lane, and the two conversions, written out (GCC splits a whole-vector widening from
// float into halves): every lane rounded to single precision and widened again, and W
// floats widened from memory. The AVX forms run only inside functions built for that
// instruction set.
template <class V>
[[gnu::always_inline]] inline V load(const double* p) {
  V v;
  __builtin_memcpy(&v, p, sizeof v);
  return v;
}

template <class V>
[[gnu::always_inline]] inline void store(double* p, const V& v) {
  __builtin_memcpy(p, &v, sizeof v);
}

template <int W>
struct Lanes;

template <>
struct Lanes<2> {  // SSE2, the x86-64 baseline
  typedef double vd __attribute__((vector_size(16)));
  [[gnu::always_inline]] static vd splat(double x) {
    const vd v = {x};
    return __builtin_shufflevector(v, v, 0, 0);
  }
  [[gnu::always_inline]] static vd round(vd x) { return vd(_mm_cvtps_pd(_mm_cvtpd_ps(__m128d(x)))); }
  [[gnu::always_inline]] static void subtract(vd& t, vd p) { t = round(t - p); }
  [[gnu::always_inline]] static void subtract_product(vd& t, vd b, const double* y) { subtract(t, load<vd>(y) * b); }
  [[gnu::always_inline]] static vd widen(const float* p) {
    return vd(_mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p)))));
  }
};

template <>
struct Lanes<4> {  // AVX2
  typedef double vd __attribute__((vector_size(32)));
  [[gnu::always_inline]] static vd splat(double x) {
    const vd v = {x};
    return __builtin_shufflevector(v, v, 0, 0, 0, 0);
  }
  [[gnu::always_inline]] static vd round(vd x) {
    asm("vcvtpd2ps %0, %x0\n\tvcvtps2pd %x0, %0" : "+x"(x));
    return x;
  }
  [[gnu::always_inline]] static void subtract(vd& t, vd p) {
    asm("vsubpd %1, %0, %0\n\tvcvtpd2ps %0, %x0\n\tvcvtps2pd %x0, %0" : "+x"(t) : "x"(p));
  }
  [[gnu::always_inline]] static void subtract_product(vd& t, vd b, const double* y) {
    vd p;
    asm("vmulpd %3, %2, %1\n\tvsubpd %1, %0, %0\n\tvcvtpd2ps %0, %x0\n\tvcvtps2pd %x0, %0"
        : "+x"(t), "=&x"(p)
        : "x"(b), "m"(*reinterpret_cast<const double(*)[4]>(y)));
  }
  [[gnu::always_inline]] static vd widen(const float* p) {
    vd x;
    asm("vcvtps2pd %1, %0" : "=x"(x) : "m"(*reinterpret_cast<const float(*)[4]>(p)));
    return x;
  }
};

template <>
struct Lanes<8> {  // AVX-512
  typedef double vd __attribute__((vector_size(64)));
  [[gnu::always_inline]] static vd splat(double x) {
    const vd v = {x};
    return __builtin_shufflevector(v, v, 0, 0, 0, 0, 0, 0, 0, 0);
  }
  [[gnu::always_inline]] static vd round(vd x) {
    asm("vcvtpd2ps %0, %t0\n\tvcvtps2pd %t0, %0" : "+v"(x));
    return x;
  }
  [[gnu::always_inline]] static void subtract(vd& t, vd p) {
    asm("vsubpd %1, %0, %0\n\tvcvtpd2ps %0, %t0\n\tvcvtps2pd %t0, %0" : "+v"(t) : "v"(p));
  }
  [[gnu::always_inline]] static void subtract_product(vd& t, vd b, const double* y) {
    vd p;
    asm("vmulpd %3, %2, %1\n\tvsubpd %1, %0, %0\n\tvcvtpd2ps %0, %t0\n\tvcvtps2pd %t0, %0"
        : "+v"(t), "=&v"(p)
        : "v"(b), "m"(*reinterpret_cast<const double(*)[8]>(y)));
  }
  [[gnu::always_inline]] static vd widen(const float* p) {
    vd x;
    asm("vcvtps2pd %1, %0" : "=v"(x) : "m"(*reinterpret_cast<const float(*)[8]>(p)));
    return x;
  }
};

inline long row_start(long i) { return i * (i + 1) / 2; }  // 0-based row i of the packed triangle

// Work storage of the calling thread, 64-byte aligned, grown on first use (every thread has
// its own). Its values are always set, if stale.
double* thread_work(std::size_t n) {
  thread_local std::vector<double> work;
  if (work.size() < n + 8) work.resize(n + 8);
  const std::uintptr_t p = reinterpret_cast<std::uintptr_t>(work.data());
  return work.data() + ((64 - p % 64) % 64) / sizeof(double);
}

// out[0..len-1] := the floats p[0..len-1] widened (0 when p is null).
template <int W>
[[gnu::always_inline]] inline void widen_run(double* out, const float* p, long len) {
  long k = 0;
  if (!p) {
    for (; k < len; ++k) out[k] = 0.0;
    return;
  }
  for (; k + W <= len; k += W) store(out + k, Lanes<W>::widen(p + k));
  for (; k < len; ++k) out[k] = double(p[k]);
}

// Asks for the cache lines of p[0..len-1] ahead of their use.
template <class T>
inline void prefetch_run(const T* p, long len) {
  for (long k = 0; k < len; k += 64 / sizeof(T)) __builtin_prefetch(p + k);
  if (len > 0) __builtin_prefetch(p + len - 1);
}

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

// The factorisation of one block of RB rows, in vectors of W doubles, the rows across the
// lanes and NJ columns formed together, RT rows at a time: a tile of NJ x RT/W vectors
// held in registers.
// panel: L of the block's rows, transposed, element (row i0 + r, column k) at
// panel[k * RB + r], held as double (the values are single precision).
// square: the rows' own square block after the products of earlier blocks, (r, c) at [c * RB + r].
// tile: the NJ columns being formed, (r, c) at [c * RB + r].
// wide: the NJ rows of L whose columns a tile forms, widened to double, (c, k) at [c * ldw + k].
template <int W, int RB, int RT, int NJ>
struct Block {
  using vd = typename Lanes<W>::vd;
  static constexpr int ROWS = RB;
  static constexpr int VB = RB / W;  // vectors across a block row
  static constexpr int VT = RT / W;  // vectors across the rows of a register tile
  static_assert(RT % W == 0 && RB % RT == 0);

  // tile(c, .) -= panel(k, .) * B(c, k) for k = 0..kend-1, in order, rounding every
  // difference, over the RT rows from tile and panel on; B(c, k) at b[c * bc + k * bk].
  [[gnu::always_inline]] static void subtract_products(double* tile, const double* panel, long kend, const double* b,
                                                       long bc, long bk) {
    vd acc[NJ][VT];
#pragma GCC unroll 16
    for (int c = 0; c < NJ; ++c)
#pragma GCC unroll 4
      for (int v = 0; v < VT; ++v) acc[c][v] = load<vd>(tile + c * RB + v * W);
    const double* bcol[NJ];
#pragma GCC unroll 16
    for (int c = 0; c < NJ; ++c) bcol[c] = b + c * bc;
    for (long k = 0; k < kend; ++k) {
      vd p[VT];
#pragma GCC unroll 4
      for (int v = 0; v < VT; ++v) p[v] = load<vd>(panel + k * RB + v * W);
#pragma GCC unroll 16
      for (int c = 0; c < NJ; ++c) {
        const vd bk_c = Lanes<W>::splat(bcol[c][k * bk]);
#pragma GCC unroll 4
        for (int v = 0; v < VT; ++v) Lanes<W>::subtract(acc[c][v], p[v] * bk_c);
      }
    }
#pragma GCC unroll 16
    for (int c = 0; c < NJ; ++c)
#pragma GCC unroll 4
      for (int v = 0; v < VT; ++v) store(tile + c * RB + v * W, acc[c][v]);
  }

  // The same over all the block's rows, register tile by register tile.
  [[gnu::always_inline]] static void subtract_products_all(double* tile, const double* panel, long kend,
                                                           const double* b, long bc, long bk) {
    for (int q = 0; q < RB; q += RT) subtract_products(tile + q, panel + q, kend, b, bc, bk);
  }

  // Matrix values a(i0 + r, j0 + c) of the tile, 0 for absent rows, for rows below r0 + c
  // (the upper part of a square block) and for absent columns.
  static void load_tile(double* tile, const float* a, long i0, int nrow, long j0, int ncol, int skew) {
    for (int c = 0; c < NJ; ++c)
      for (int r = 0; r < RB; ++r)
        tile[c * RB + r] = c < ncol && r < nrow && r >= skew + c ? double(a[row_start(i0 + r) + j0 + c]) : 0.0;
  }

  // Form rows i0 .. i0+nrow-1 of the factor; write them to ul when all their pivots pass.
  // Returns false at the first failing pivot, having written the rows before it and the
  // failing row up to its diagonal, as the plain loop leaves them; false also when a block
  // above has failed, having written nothing.
  [[gnu::always_inline]] static bool factor(const float* a, float* ul, long i0, int nrow, float rn,
                                            Progress& done) {
    const long ldw = i0 + NJ;
    double* const panel = thread_work(std::size_t(i0 + RB) * RB + RB * RB + NJ * RB + NJ * ldw);
    double* const square = panel + (i0 + RB) * RB;
    double* const tile = square + RB * RB;
    double* const wide = tile + NJ * RB;
    int seen = done.rows.load(std::memory_order_acquire);
    if (seen < 0) return false;
    // Columns left of the block: every element takes the products of all earlier columns,
    // then those of the tile's own earlier columns, then the reciprocal diagonal.
    for (long jt = 0; jt < i0; jt += NJ) {
      const int nj = int(i0 - jt < NJ ? i0 - jt : NJ);
      if (!done.wait_for(int(jt + nj), seen)) return false;
      for (int c = 0; c < NJ; ++c) widen_run<W>(wide + c * ldw, c < nj ? ul + row_start(jt + c) : nullptr, jt + c + 1);
      load_tile(tile, a, i0, nrow, jt, nj, -NJ);
      subtract_products_all(tile, panel, jt, wide, ldw, 1);
      for (int c = 0; c < nj; ++c) {
        double* const t = tile + c * RB;
        for (int c2 = 0; c2 < c; ++c2) {
          const vd b = Lanes<W>::splat(wide[c * ldw + jt + c2]);
          for (int v = 0; v < VB; ++v)
            store(t + v * W, Lanes<W>::round(load<vd>(t + v * W) - load<vd>(panel + (jt + c2) * RB + v * W) * b));
        }
        const vd d = Lanes<W>::splat(wide[c * ldw + jt + c]);
        for (int v = 0; v < VB; ++v)
          store(panel + (jt + c) * RB + v * W, Lanes<W>::round(load<vd>(t + v * W) * d));
      }
    }
    // The square block: products of the columns left of it, in vector lanes; its own rows
    // serve as the other factor, (c, k) at panel[k * RB + ct + c].
    for (int ct = 0; ct < nrow; ct += NJ) {
      load_tile(tile, a, i0, nrow, i0 + ct, nrow - ct, ct);
      subtract_products_all(tile, panel, i0, panel + ct, 1, RB);
      for (int c = 0; c < NJ && ct + c < RB; ++c)
        for (int r = 0; r < RB; ++r) square[(ct + c) * RB + r] = tile[c * RB + r];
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

// The three builds, blocks of 32 rows, each with a tile for its registers: 16 rows by 8
// columns in 16 of the 32 registers of eight doubles; 8 rows by 6 columns in 12 of the 16
// registers of four; 4 rows by 6 columns in 12 of the 16 registers of two. (Blocks of 32
// rows widen each row above them once for four or more tiles: the widening and the reads
// of those rows cost less than in blocks of one tile.)
using BlockAvx512 = Block<8, 32, 16, 8>;
using BlockAvx2 = Block<4, 32, 8, 6>;
using BlockPlain = Block<2, 32, 4, 6>;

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

// The many-column solve, in vectors of W doubles with the columns across the lanes: tiles
// of R rows by VT vectors (CS columns) held in registers. The work columns hold the values
// of all columns row by row, (i, c) at t[i * NC + c], as double (the values are single
// precision); the forward substitution leaves y there and the back substitution x.
// Forward substitution, row groups from the top: a group of RG rows takes the products of
// the columns left of it chunk by chunk (KC columns of its rows widened at a time, while
// the chunk's y stays in the nearest cache), then of its own columns, tile by tile. Back
// substitution, blocks of KB rows from the bottom: once the block's x are final, every row
// above takes the block's products from the last row up, CH rows at a time (the block's
// factor rows widened over those CH columns). Each value so takes its terms in the order
// of the one-column loop: the forward ones in increasing column order, the backward ones
// from the last row up.
constexpr int NC = LUELMP_MAXCOLS;

// A register tile of the many-column solve: R rows by VT vectors (CS columns).
template <int W, int R_, int VT>
struct Tiles {
  using vd = typename Lanes<W>::vd;
  static constexpr int R = R_;
  static constexpr int CS = VT * W;  // columns of one tile
  static_assert(NC % CS == 0);

  // Rows t[r * NC] of the tile (its CS columns) less A(s, r) * Y(s) for s = 0..ns-1, in
  // order, every difference rounded; A(s, r) at a[s * as + r * ar] and Y(s) at y[s * ys].
  // With MASK a column takes only the terms of columns k0 + s at or after its first
  // non-zero right-hand side value, first[c] (the skip of leading zeros).
  template <bool MASK>
  [[gnu::always_inline]] static void update(double* t, const double* a, long as, long ar, const double* y, long ys,
                                            int ns, const double* first, long k0) {
    vd acc[R][VT];
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
      for (int v = 0; v < VT; ++v) acc[r][v] = load<vd>(t + r * NC + v * W);
    vd f[VT];
    if (MASK)
#pragma GCC unroll 8
      for (int v = 0; v < VT; ++v) f[v] = load<vd>(first + v * W);
    for (int s = 0; s < ns; ++s) {
      const double* const ys_ = y + s * ys;
#pragma GCC unroll 16
      for (int r = 0; r < R; ++r) {
        const vd b = Lanes<W>::splat(a[s * as + r * ar]);
#pragma GCC unroll 8
        for (int v = 0; v < VT; ++v) {
          if (MASK) {
            vd d = acc[r][v];
            Lanes<W>::subtract_product(d, b, ys_ + v * W);
            acc[r][v] = f[v] <= Lanes<W>::splat(double(k0 + s)) ? d : acc[r][v];
          } else {
            Lanes<W>::subtract_product(acc[r][v], b, ys_ + v * W);
          }
        }
      }
    }
#pragma GCC unroll 16
    for (int r = 0; r < R; ++r)
#pragma GCC unroll 8
      for (int v = 0; v < VT; ++v) store(t + r * NC + v * W, acc[r][v]);
  }

  // Every tile of the rows t[0], t[R * NC], ... (tiles of R rows, nt rows in all, all NC
  // columns) less its products, as update does.
  [[gnu::always_inline]] static void rows(double* t, int nt, const double* a, long as, long ar, const double* y,
                                          long ys, int ns, bool mask, const double* first, long k0) {
    for (int tr = 0; tr < nt; tr += R)
      for (int c = 0; c < NC; c += CS) {
        double* const tt = t + long(tr) * NC + c;
        const double* const at = a + tr * ar;
        if (mask)
          update<true>(tt, at, as, ar, y + c, ys, ns, first + c, k0);
        else
          update<false>(tt, at, as, ar, y + c, ys, ns, first + c, k0);
      }
  }
};

using RowsFn = void (*)(double*, int, const double*, long, long, const double*, long, int, bool, const double*, long);

// The tiles of the three builds, each run in a function of its own, where nothing else
// holds a register: 8 rows by 2 vectors (16 columns) in 16 of the 32 registers of eight
// doubles; 3 rows by 4 vectors (16 columns) in 12 of the 16 registers of four; 3 rows by 4
// vectors (8 columns) in 12 of the 16 registers of two.
using TilesAvx512 = Tiles<8, 8, 2>;
using TilesAvx2 = Tiles<4, 3, 4>;
using TilesPlain = Tiles<2, 3, 4>;

#define QV_TILE_ROWS(NAME, TILES)                                                                                 \
  void NAME(double* t, int nt, const double* a, long as, long ar, const double* y, long ys, int ns, bool mask, \
            const double* first, long k0) {                                                                     \
    TILES::rows(t, nt, a, as, ar, y, ys, ns, mask, first, k0);                                                  \
  }
__attribute__((target("avx512f"), noinline)) QV_TILE_ROWS(tile_rows_avx512, TilesAvx512)
__attribute__((target("avx2"), noinline)) QV_TILE_ROWS(tile_rows_avx2, TilesAvx2)
[[gnu::noinline]] QV_TILE_ROWS(tile_rows_plain, TilesPlain)
#undef QV_TILE_ROWS

template <int W, class T, RowsFn TILE_ROWS>
struct Columns {
  using vd = typename Lanes<W>::vd;
  static constexpr int R = T::R;
  static constexpr int NV = NC / W;  // vectors across all columns
  static constexpr int RG = 8 * R, KC = 64, CH = 48, KB = CH;
  static_assert(RG <= KC && KB % CH == 0 && CH % R == 0);

  // One row of all columns less a * Y, every difference rounded; with mask only in the
  // columns whose first non-zero value is at or before column k.
  [[gnu::always_inline]] static void row_term(double* t, double a, const double* y, bool mask, const double* first,
                                              long k) {
    const vd b = Lanes<W>::splat(a), kv = Lanes<W>::splat(double(k));
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) {
      const vd old = load<vd>(t + v * W), d = Lanes<W>::round(old - load<vd>(y + v * W) * b);
      store(t + v * W, mask ? (load<vd>(first + v * W) <= kv ? d : old) : d);
    }
  }

  [[gnu::always_inline]] static void scale_row(double* t, double d) {
    const vd b = Lanes<W>::splat(d);
#pragma GCC unroll 16
    for (int v = 0; v < NV; ++v) store(t + v * W, Lanes<W>::round(load<vd>(t + v * W) * b));
  }

  [[gnu::always_inline]] static void solve(const float* a, int n, int ncol, float* x, long ldx) {
    const long nrows = (long(n) + RG - 1) / RG * RG;
    const long nabuf = RG * KC > KB * CH ? RG * KC : KB * CH;
    double* const t = thread_work(std::size_t(nrows) * NC + nabuf + NC);
    double* const abuf = t + nrows * NC;
    double* const first = abuf + nabuf;
    // Each column's first non-zero value (0 for absent columns, which stay 0).
    long fmax = 0;
    for (int c = 0; c < NC; ++c) {
      long f = 0;
      if (c < ncol)
        while (f < n && x[c * ldx + f] == 0.0f) ++f;
      first[c] = double(f);
      if (f > fmax) fmax = f;
    }
    for (long i = 0; i < nrows; ++i)
      for (int c = 0; c < NC; ++c) t[i * NC + c] = c < ncol && i < n ? double(x[c * ldx + i]) : 0.0;
    // Forward substitution.
    for (long g0 = 0; g0 < n; g0 += RG) {
      for (long c0 = 0; c0 < g0; c0 += KC) {
        const int nk = int(g0 - c0 < KC ? g0 - c0 : KC);
        for (int r = 0; r < RG; ++r)
          widen_run<W>(abuf + r * KC, g0 + r < n ? a + row_start(g0 + r) + c0 : nullptr, nk);
        // The next chunk of each tile's rows arrives while the tile is formed.
        const long c1 = c0 + KC, nk1 = g0 - c1 < KC ? g0 - c1 : KC;
        for (int tr = 0; tr < RG; tr += R) {
          if (nk1 > 0) {
            for (int r = tr; r < tr + R && g0 + r < n; ++r) prefetch_run(a + row_start(g0 + r) + c1, nk1);
            // and the tile's share of the next chunk of y
            const long y0 = tr * nk1 / RG, y1 = (tr + R) * nk1 / RG;
            prefetch_run(t + (c1 + y0) * NC, (y1 - y0) * NC);
          }
          TILE_ROWS(t + (g0 + tr) * NC, R, abuf + tr * KC, 1, KC, t + c0 * NC, NC, nk, c0 < fmax, first, c0);
        }
      }
      for (int tr = 0; tr < RG && g0 + tr < n; tr += R) {
        const long t0 = g0 + tr;
        if (tr > 0) {
          for (int r = 0; r < R; ++r) widen_run<W>(abuf + r * KC, t0 + r < n ? a + row_start(t0 + r) + g0 : nullptr, tr);
          TILE_ROWS(t + t0 * NC, R, abuf, 1, KC, t + g0 * NC, NC, tr, g0 < fmax, first, g0);
        }
        for (long i = t0; i < t0 + R && i < n; ++i) {
          const float* const row = a + row_start(i);
          for (long k = t0; k < i; ++k) row_term(t + i * NC, double(row[k]), t + k * NC, k < fmax, first, k);
          scale_row(t + i * NC, double(row[i]));
        }
      }
    }
    // Back substitution.
    for (long k0 = (long(n) - 1) / KB * KB; k0 >= 0; k0 -= KB) {
      const long k1 = k0 + KB < n ? k0 + KB : n;
      for (long kk = k1 - 1; kk >= k0; --kk) {
        const float* const row = a + row_start(kk);
        scale_row(t + kk * NC, double(row[kk]));
        for (long ii = k0; ii < kk; ++ii) row_term(t + ii * NC, double(row[ii]), t + kk * NC, false, first, 0);
      }
      const int nb = int(k1 - k0);
      for (long h0 = 0; h0 < k0; h0 += CH) {
        for (int s = 0; s < nb; ++s) widen_run<W>(abuf + s * CH, a + row_start(k1 - 1 - s) + h0, CH);
        // The block's rows over the next chunk arrive a few at a time, one share with each tile.
        for (int tr = 0; tr < CH; tr += R) {
          if (h0 + CH < k0)
            for (int s = tr * nb / CH; s < (tr + R) * nb / CH; ++s)
              prefetch_run(a + row_start(k1 - 1 - s) + h0 + CH, CH);
          if (h0 + tr + 2 * R < k0) prefetch_run(t + (h0 + tr + 2 * R) * NC, R * NC);  // a tile ahead
          TILE_ROWS(t + (h0 + tr) * NC, R, abuf + tr, CH, 1, t + (k1 - 1) * NC, -NC, nb, false, first, 0);
        }
      }
    }
    for (int c = 0; c < ncol; ++c)
      for (long i = 0; i < n; ++i) x[c * ldx + i] = float(t[i * NC + c]);
  }
};

using ColumnsAvx512 = Columns<8, TilesAvx512, tile_rows_avx512>;
using ColumnsAvx2 = Columns<4, TilesAvx2, tile_rows_avx2>;
using ColumnsPlain = Columns<2, TilesPlain, tile_rows_plain>;

using SolveFn = void (*)(const float*, int, int, float*, long);

__attribute__((target("avx512f"))) void solve_avx512(const float* a, int n, int ncol, float* x, long ldx) {
  ColumnsAvx512::solve(a, n, ncol, x, ldx);
}
__attribute__((target("avx2"))) void solve_avx2(const float* a, int n, int ncol, float* x, long ldx) {
  ColumnsAvx2::solve(a, n, ncol, x, ldx);
}
void solve_plain(const float* a, int n, int ncol, float* x, long ldx) { ColumnsPlain::solve(a, n, ncol, x, ldx); }

struct SolverCode {
  FactorFn factor;
  int rows;  // of a factorisation block
  SolveFn solve;
};

SolverCode solver_code(SolverIsa isa) {
  switch (isa) {
    case SolverIsa::avx512: return {factor_avx512, BlockAvx512::ROWS, solve_avx512};
    case SolverIsa::avx2: return {factor_avx2, BlockAvx2::ROWS, solve_avx2};
    case SolverIsa::plain: return {factor_plain, BlockPlain::ROWS, solve_plain};
    case SolverIsa::best: break;
  }
  static const SolverIsa best = [] {
    __builtin_cpu_init();
    if (__builtin_cpu_supports("avx512f")) return SolverIsa::avx512;
    if (__builtin_cpu_supports("avx2")) return SolverIsa::avx2;
    return SolverIsa::plain;
  }();
  return solver_code(best);
}

std::atomic<SolverIsa> chosen_isa{SolverIsa::best};

}  // namespace

void LUDECP(const float* a, float* ul, int n, int& ier) {
  ier = 0;
  if (n <= 0) return;
  if (n > MAXPARI) table_index_error(0, n, MAXPARI);
  const float rn = float(1.0 / (16.0 * double(n)));
  const SolverCode code = solver_code(chosen_isa.load(std::memory_order_relaxed));
  const int nblock = (n + code.rows - 1) / code.rows;
  Progress done;
  auto block = [&](int b) {
    const long i0 = long(b) * code.rows;
    code.factor(a, ul, i0, int(n - i0 < code.rows ? n - i0 : code.rows), rn, done);
  };
  // Small orders are not worth the threads.
  if (n < 256)
    for (int b = 0; b < nblock && done.rows.load() >= 0; ++b) block(b);
  else
    parallel_for(nblock, block);
  if (done.rows.load() < 0) ier = 129;
}

void SOLVER_USE(SolverIsa isa) { chosen_isa.store(isa, std::memory_order_relaxed); }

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
  solver_code(chosen_isa.load(std::memory_order_relaxed)).solve(a, n, ncol, x, ldx);
}
