#include "inversion/normal_rows.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "inversion/packed.h"
#include "shared/records.h"
#include "shared/threads.h"

#include <immintrin.h>

namespace {

constexpr int MAXGAP = 3;       // gaps of solution indices up to this are filled with zero columns
constexpr int BLOCK_SHIFT = 3;  // matrix rows go to the lanes in blocks of 8

// The kernels below add the terms of nk rows to the n elements e[0..n): for row i and
// element j the term a[i] * b[i][off + j], where that value is not 0, each sum rounded to
// single precision. The elements advance side by side in vector lanes, each one getting its
// terms in row order: the product of two single-precision values, exact in double, the sum
// rounded to double and then to single precision, as in the one-element loop at their end.
//
// Where the event's values are all finite and between 2^-40 and 2^40 in size, a zero value
// may be added as a term as well: the product is then a zero and every sum is the element
// again, unless the element is -0, and no sum of such terms becomes -0 (a sum is either
// exactly 0, which rounds to +0, or at least 2^-127 in size). So a group of elements none
// of which is -0 takes every term without the test.
using AddTerms = void (*)(float* e, int n, const double* a, const double* const* b, int off, int nk, bool plain);

inline void add_terms_one(float* e, int j, const double* a, const double* const* b, int off, int nk) {
  float x = e[j];
  for (int i = 0; i < nk; ++i) {
    const double bj = b[i][off + j];
    if (bj != 0.0) x = float(double(x) + a[i] * bj);
  }
  e[j] = x;
}

// acc + a * b rounded to single, in four lanes; where b is 0 only when `test` (a value that
// is not a number counts as not 0).
template <bool test>
__attribute__((target("avx2"), always_inline)) inline __m256d step4(__m256d acc, __m256d av, __m256d bv) {
  const __m256d r = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_add_pd(acc, _mm256_mul_pd(av, bv))));
  if constexpr (test)
    return _mm256_blendv_pd(acc, r, _mm256_cmp_pd(bv, _mm256_setzero_pd(), _CMP_NEQ_UQ));
  else
    return r;
}

// NV vectors of side-by-side elements; of the last one only the first `rest` lanes (1 to 4)
// are read and written.
template <bool test, int NV>
__attribute__((target("avx2"), always_inline)) inline void chunk4(float* e, const double* a, const double* const* b,
                                                                 int off, int nk, int rest) {
  const __m256i lanes = _mm256_setr_epi64x(0, 1, 2, 3);
  const __m256i m64 = _mm256_cmpgt_epi64(_mm256_set1_epi64x(rest), lanes);
  const __m128i m32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(m64, _mm256_setr_epi32(0, 2, 4, 6, 0, 0, 0, 0)));
  float* last = e + 4 * (NV - 1);
  __m256d acc[NV];
#pragma GCC unroll 8
  for (int v = 0; v < NV - 1; ++v) acc[v] = _mm256_cvtps_pd(_mm_loadu_ps(e + 4 * v));
  acc[NV - 1] = _mm256_cvtps_pd(_mm_maskload_ps(last, m32));
  for (int i = 0; i < nk; ++i) {
    const __m256d av = _mm256_broadcast_sd(a + i);
    const double* p = b[i] + off;
#pragma GCC unroll 8
    for (int v = 0; v < NV - 1; ++v) acc[v] = step4<test>(acc[v], av, _mm256_loadu_pd(p + 4 * v));
    acc[NV - 1] = step4<test>(acc[NV - 1], av, _mm256_maskload_pd(p + 4 * (NV - 1), m64));
  }
#pragma GCC unroll 8
  for (int v = 0; v < NV - 1; ++v) _mm_storeu_ps(e + 4 * v, _mm256_cvtpd_ps(acc[v]));
  _mm_maskstore_ps(last, m32, _mm256_cvtpd_ps(acc[NV - 1]));
}

// Does any of the n elements hold -0?
__attribute__((target("avx2"))) inline bool any_negative_zero(const float* e, int n) {
  for (int v = 0; v < n; ++v)
    if (e[v] == 0.0f && std::signbit(e[v])) return true;
  return false;
}

template <int NV>
__attribute__((target("avx2"), always_inline)) inline void chunk(float* e, const double* a, const double* const* b,
                                                                int off, int nk, int rest, bool plain) {
  if (plain && !any_negative_zero(e, 4 * (NV - 1) + rest))
    chunk4<false, NV>(e, a, b, off, nk, rest);
  else
    chunk4<true, NV>(e, a, b, off, nk, rest);
}

__attribute__((target("avx2"))) void add_terms_avx2(float* e, int n, const double* a, const double* const* b, int off,
                                                    int nk, bool plain) {
  constexpr int NV = 8;  // vectors of four in flight: enough to cover the latency of a step
  int j = 0;
  for (; j + 4 * NV <= n; j += 4 * NV) chunk<NV>(e + j, a, b, off + j, nk, 4, plain);
  // The last elements, all side by side too.
  const int r = n - j;
  if (r == 0) return;
  const int nv = (r + 3) / 4, rest = r - 4 * (nv - 1);
  switch (nv) {
    case 1: return chunk<1>(e + j, a, b, off + j, nk, rest, plain);
    case 2: return chunk<2>(e + j, a, b, off + j, nk, rest, plain);
    case 3: return chunk<3>(e + j, a, b, off + j, nk, rest, plain);
    case 4: return chunk<4>(e + j, a, b, off + j, nk, rest, plain);
    case 5: return chunk<5>(e + j, a, b, off + j, nk, rest, plain);
    case 6: return chunk<6>(e + j, a, b, off + j, nk, rest, plain);
    case 7: return chunk<7>(e + j, a, b, off + j, nk, rest, plain);
    default: return chunk<8>(e + j, a, b, off + j, nk, rest, plain);
  }
}

// Two elements at a time, with the test, in the instructions every x86-64 processor has.
inline __m128d load2(const float* p) {
  return _mm_cvtps_pd(_mm_castsi128_ps(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(p))));
}
inline void store2(float* p, __m128d v) {
  _mm_storel_epi64(reinterpret_cast<__m128i*>(p), _mm_castps_si128(_mm_cvtpd_ps(v)));
}
inline __m128d step2(__m128d acc, __m128d av, const double* p) {
  const __m128d bv = _mm_loadu_pd(p);
  const __m128d r = _mm_cvtps_pd(_mm_cvtpd_ps(_mm_add_pd(acc, _mm_mul_pd(av, bv))));
  const __m128d m = _mm_cmpneq_pd(bv, _mm_setzero_pd());
  return _mm_or_pd(_mm_and_pd(m, r), _mm_andnot_pd(m, acc));
}

void add_terms_sse2(float* e, int n, const double* a, const double* const* b, int off, int nk, bool) {
  constexpr int NV = 6;
  int j = 0;
  for (; j + 2 * NV <= n; j += 2 * NV) {
    __m128d acc[NV];
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) acc[v] = load2(e + j + 2 * v);
    for (int i = 0; i < nk; ++i) {
      const __m128d av = _mm_set1_pd(a[i]);
      const double* p = b[i] + off + j;
#pragma GCC unroll 8
      for (int v = 0; v < NV; ++v) acc[v] = step2(acc[v], av, p + 2 * v);
    }
#pragma GCC unroll 8
    for (int v = 0; v < NV; ++v) store2(e + j + 2 * v, acc[v]);
  }
  for (; j < n; ++j) add_terms_one(e, j, a, b, off, nk);
}

AddTerms kernel_for(RowsIsa isa) {
  switch (isa) {
    case RowsIsa::avx2: return add_terms_avx2;
    case RowsIsa::plain: return add_terms_sse2;
    case RowsIsa::best: break;
  }
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") ? add_terms_avx2 : add_terms_sse2;
}
AddTerms add_terms = kernel_for(RowsIsa::best);

// Values for which a zero may be added as a term (see above).
inline bool plain_value(double v) { return v == 0.0 || (std::fabs(v) >= 0x1p-40 && std::fabs(v) <= 0x1p40); }

inline int lane_of(int row, int nlanes) { return ((row - 1) >> BLOCK_SHIFT) % nlanes; }

// The numbering of a pass gives every parameter its own solution index.
[[noreturn]] void numbering_error(int s) {
  std::fprintf(stderr, "separation: solution index %d given twice or not at all\n", s);
  std::abort();
}

}  // namespace

std::shared_ptr<MatrixRows> number_rows(const SeparatedRows& s) {
  MODINV_t& mi = MODINV;
  SOLUTN_t& so = SOLUTN;
  const int nc = int(s.params.size());
  auto out = std::make_shared<MatrixRows>();
  MatrixRows& m = *out;
  m.nrows = s.nrows;
  m.first_new = so.nsolve + 1;
  std::vector<char> used(std::size_t(nc), 0);
  for (int k = 0; k < s.nrows; ++k) {
    const float* g = s.g.data() + long(k) * nc;
    for (int c = 0; c < nc; ++c) {
      if (g[c] == 0.0f) continue;
      const int p = s.params[std::size_t(c)];
      int& kh = mi.khit(mi.ndpar(p));
      if (kh <= 0) {
        ++so.nsolve;
        so.jsol(p) = so.nsolve;
        so.ngtg += so.nsolve;
      }
      ++kh;
      float& r = so.rhs(so.jsol(p));
      r = float(double(r) + double(s.res[std::size_t(k)]) * g[c]);
      used[std::size_t(c)] = 1;
    }
  }
  m.last_new = so.nsolve;

  // Columns in solution order; short gaps filled, so that runs are longer.
  std::vector<std::pair<int, int>> order;
  for (int c = 0; c < nc; ++c)
    if (used[std::size_t(c)]) order.emplace_back(so.jsol(s.params[std::size_t(c)]), c);
  std::sort(order.begin(), order.end());
  std::vector<int> from;  // source column of each column, -1 for a filled gap
  for (const auto& [sol, c] : order) {
    if (!m.sol.empty()) {
      const int last = m.sol.back();
      if (sol <= last) numbering_error(sol);
      if (sol - last - 1 <= MAXGAP)
        for (int f = last + 1; f < sol; ++f) {
          m.sol.push_back(f);
          from.push_back(-1);
        }
    } else if (sol <= 0) {
      numbering_error(sol);
    }
    if (m.sol.empty() || sol != m.sol.back() + 1) m.runs.push_back(int(m.sol.size()));
    m.sol.push_back(sol);
    from.push_back(c);
  }
  m.ncols = int(m.sol.size());
  m.runs.push_back(m.ncols);
  m.g.assign(std::size_t(m.nrows) * std::size_t(m.ncols), 0.0);
  m.plain = true;
  for (int k = 0; k < m.nrows; ++k) {
    const float* g = s.g.data() + long(k) * nc;
    double* out_row = m.g.data() + long(k) * m.ncols;
    for (int c = 0; c < m.ncols; ++c)
      if (from[std::size_t(c)] >= 0) {
        out_row[c] = g[from[std::size_t(c)]];
        m.plain = m.plain && plain_value(out_row[c]);
      }
  }
  return out;
}

void use_rows_isa(RowsIsa isa) { add_terms = kernel_for(isa); }

void add_to_matrix(const MatrixRows& m, int lane, int nlanes) {
  SOLUTN_t& so = SOLUTN;
  // The rows the event opens start from zero.
  for (int a = m.first_new; a <= m.last_new; ++a)
    if (lane_of(a, nlanes) == lane) {
      (void)so.gtg.at(gtg_pos(a, a));
      std::memset(&so.gtg.at(gtg_pos(a, 1)), 0, sizeof(float) * std::size_t(a));
    }
  std::vector<double> a(std::size_t(m.nrows));
  std::vector<const double*> b(std::size_t(m.nrows));
  for (int ca = 0; ca < m.ncols; ++ca) {
    const int row = m.sol[std::size_t(ca)];
    if (lane_of(row, nlanes) != lane) continue;
    // The event's rows with a value in this column, in order.
    int nk = 0;
    for (int k = 0; k < m.nrows; ++k) {
      const double* gk = m.g.data() + long(k) * m.ncols;
      if (gk[ca] == 0.0) continue;
      a[std::size_t(nk)] = gk[ca];
      b[std::size_t(nk)] = gk;
      ++nk;
    }
    if (nk == 0) continue;
    // Elements (row, sol[c]) for the columns c up to ca, a run at a time.
    for (std::size_t r = 0; r + 1 < m.runs.size(); ++r) {
      const int c0 = m.runs[r];
      if (c0 > ca) break;
      const int c1 = std::min(m.runs[r + 1], ca + 1);
      float* e = &so.gtg.at(gtg_pos(row, m.sol[std::size_t(c0)]));
      (void)so.gtg.at(gtg_pos(row, m.sol[std::size_t(c1 - 1)]));
      add_terms(e, c1 - c0, a.data(), b.data(), c0, nk, m.plain);
    }
  }
}

MatrixLanes::MatrixLanes(int nlanes) : lanes_(std::size_t(std::max(nlanes, 1))) {}

void MatrixLanes::add(std::shared_ptr<const MatrixRows> rows) {
  std::lock_guard<std::mutex> lock(m_);
  events_.push_back(std::move(rows));
  ++end_;
}

bool MatrixLanes::help() {
  const int n = int(lanes_.size());
  for (int t = 0; t < n; ++t) {
    int l;
    {
      std::lock_guard<std::mutex> lock(m_);
      l = (start_ + t) % n;
      if (lanes_[std::size_t(l)].busy || lanes_[std::size_t(l)].next >= end_) continue;
      start_ = (l + 1) % n;
    }
    if (help_lane(l)) return true;
  }
  return false;
}

bool MatrixLanes::help_lane(int l) {
  Lane& lane = lanes_[std::size_t(l)];
  std::vector<std::shared_ptr<const MatrixRows>> mine;
  long to;
  {
    std::lock_guard<std::mutex> lock(m_);
    if (lane.busy || lane.next >= end_) return false;
    lane.busy = true;
    to = end_;
    mine.assign(events_.begin() + (lane.next - base_), events_.end());
  }
  const int n = int(lanes_.size());
  for (const auto& rows : mine) add_to_matrix(*rows, l, n);
  std::lock_guard<std::mutex> lock(m_);
  lane.next = to;
  lane.busy = false;
  // Events every lane has added are let go.
  long done = end_;
  for (const Lane& x : lanes_) done = std::min(done, x.next);
  while (base_ < done) {
    events_.pop_front();
    ++base_;
  }
  return true;
}

void MatrixLanes::drain() {
  std::vector<int> waiting;
  long behind = 0;  // events' terms still to add, over the lanes
  {
    std::lock_guard<std::mutex> lock(m_);
    for (std::size_t l = 0; l < lanes_.size(); ++l)
      if (lanes_[l].next < end_) {
        waiting.push_back(int(l));
        behind += end_ - lanes_[l].next;
      }
  }
  // A few events' terms are added here at once; more on threads started for it.
  if (behind <= 2 * long(lanes_.size()))
    for (int l : waiting) help_lane(l);
  else
    parallel_for(int(waiting.size()), [&](int i) { help_lane(waiting[std::size_t(i)]); });
}
