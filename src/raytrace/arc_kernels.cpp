#include "raytrace/arc_kernels.h"

// GCC 12 takes the undefined registers its own intrinsic headers start from for
// uninitialised values; the warning says nothing about this code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include <cmath>

#include "model/batched_lookup.h"
#include "raytrace/approx_raytrace.h"

// The attribute enables these instructions for the marked function alone, so such a function may
// run only after the CPU is known to support them.
#define QV_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl")))
#define QV_AVX2 __attribute__((target("avx2")))

namespace {
void offset_scalar(const float* base, const float* step, double c, float* out, int from, int count) {
  for (int n = from; n < count; ++n) out[n] = float(double(base[n]) + c * step[n]);
}
void lengths_scalar(const float* x, const float* y, const float* z, float* len, int from, int nseg) {
  for (int j = from; j < nseg; ++j) {
    const double ex = double(x[j + 1]) - x[j], ey = double(y[j + 1]) - y[j], ez = double(z[j + 1]) - z[j];
    len[j] = float(std::sqrt(ex * ex + ey * ey + ez * ez));
  }
}

// r[k] = 1 / v[k] for from <= k <= last; the terms from j = from on.
void reciprocals_scalar(const float* v, double* r, int from, int last) {
  for (int k = from; k <= last; ++k) r[k] = 1.0 / v[k];
}
void slowness_scalar(const float* x, const float* y, const float* z, const double* r, double* out, int from, int nseg) {
  for (int j = from; j < nseg; ++j) {
    const double ex = double(x[j + 1]) - x[j], ey = double(y[j + 1]) - y[j], ez = double(z[j + 1]) - z[j];
    out[j] = std::sqrt(ex * ex + ey * ey + ez * ez) * (r[j] + r[j + 1]);
  }
}

QV_AVX512 void offset_avx512(const float* base, const float* step, double c, float* out, int count) {
  const __m512d cc = _mm512_set1_pd(c);
  int n = 0;
  for (; n + 8 <= count; n += 8) {
    const __m512d b = _mm512_cvtps_pd(_mm256_loadu_ps(base + n)), s = _mm512_cvtps_pd(_mm256_loadu_ps(step + n));
    _mm256_storeu_ps(out + n, _mm512_cvtpd_ps(_mm512_add_pd(b, _mm512_mul_pd(cc, s))));
  }
  offset_scalar(base, step, c, out, n, count);
}
// double(c[j + 1]) - c[j] for four j.
QV_AVX2 inline __m256d next_minus(const float* c) {
  return _mm256_sub_pd(_mm256_cvtps_pd(_mm_loadu_ps(c + 1)), _mm256_cvtps_pd(_mm_loadu_ps(c)));
}
// The four values from c + 1 on, from the four at c and the four after them: loads of
// what the vector stores before left, whole.
QV_AVX2 inline __m128 shifted(__m128 at, __m128 after) {
  return _mm_castsi128_ps(_mm_alignr_epi8(_mm_castps_si128(after), _mm_castps_si128(at), 4));
}
// double(c[j + 1]) - c[j] for four j, the four c[j] in now, the next four loaded into it.
QV_AVX2 inline __m256d next_minus_step(const float* c, __m128& now) {
  const __m128 after = _mm_loadu_ps(c + 4);
  const __m256d d = _mm256_sub_pd(_mm256_cvtps_pd(shifted(now, after)), _mm256_cvtps_pd(now));
  now = after;
  return d;
}
QV_AVX2 void lengths_avx2(const float* x, const float* y, const float* z, float* len, int nseg) {
  int j = 0;
  __m128 nx = _mm_loadu_ps(x), ny = _mm_loadu_ps(y), nz = _mm_loadu_ps(z);
  for (; j + 4 <= nseg; j += 4) {
    const __m256d ex = next_minus_step(x + j, nx), ey = next_minus_step(y + j, ny), ez = next_minus_step(z + j, nz);
    const __m256d ss = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey)), _mm256_mul_pd(ez, ez));
    _mm_storeu_ps(len + j, _mm256_cvtpd_ps(_mm256_sqrt_pd(ss)));
  }
  lengths_scalar(x, y, z, len, j, nseg);
}

QV_AVX2 void slowness_avx2(const float* x, const float* y, const float* z, const float* v, double* out, int nseg) {
  double r[MAXPATH + 1];
  int k = 0;
  for (; k + 4 <= nseg + 1; k += 4) _mm256_storeu_pd(r + k, _mm256_div_pd(_mm256_set1_pd(1.0), _mm256_cvtps_pd(_mm_loadu_ps(v + k))));
  reciprocals_scalar(v, r, k, nseg);
  int j = 0;
  for (; j + 4 <= nseg; j += 4) {
    const __m256d ex = next_minus(x + j), ey = next_minus(y + j), ez = next_minus(z + j);
    const __m256d ss = _mm256_add_pd(_mm256_add_pd(_mm256_mul_pd(ex, ex), _mm256_mul_pd(ey, ey)), _mm256_mul_pd(ez, ez));
    const __m256d rr = _mm256_add_pd(_mm256_loadu_pd(r + j), _mm256_loadu_pd(r + j + 1));
    _mm256_storeu_pd(out + j, _mm256_mul_pd(_mm256_sqrt_pd(ss), rr));
  }
  slowness_scalar(x, y, z, r, out, j, nseg);
}

// sum + q0, + q1, + q2, + q3 in order, lane by lane, each addition rounded to single
// precision, where q0..q3 are the four columns of the rows r0..r3.
QV_AVX2 inline __m128 add_columns(__m128 sum, __m256d r0, __m256d r1, __m256d r2, __m256d r3) {
  const __m256d t0 = _mm256_unpacklo_pd(r0, r1), t1 = _mm256_unpackhi_pd(r0, r1);
  const __m256d t2 = _mm256_unpacklo_pd(r2, r3), t3 = _mm256_unpackhi_pd(r2, r3);
  const __m256d c[4] = {_mm256_permute2f128_pd(t0, t2, 0x20), _mm256_permute2f128_pd(t1, t3, 0x20),
                        _mm256_permute2f128_pd(t0, t2, 0x31), _mm256_permute2f128_pd(t1, t3, 0x31)};
#pragma GCC unroll 4
  for (int k = 0; k < 4; ++k) sum = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(sum), c[k]));
  return sum;
}

// The times of NP planes from i on, their quotients made as the sums need them: four
// planes to a vector (a group short of four repeats its last plane), the groups side by
// side, the quotients of four segments of a plane turned into four vectors of one segment.
template <int NP>
QV_AVX2 void times_lanes(const float* len, const float (*v)[MAXBATCH], int nseg, int i, float* times) {
  constexpr int G = (NP + 3) / 4;
  auto plane = [](int g, int l) { return 4 * g + l < NP ? 4 * g + l : NP - 1; };
  const float* row[NP];
  for (int p = 0; p < NP; ++p) row[p] = v[i - 1 + p];
  __m128 sum[G];
  for (int g = 0; g < G; ++g) sum[g] = _mm_setzero_ps();
  int j = 0;
  for (; j + 4 <= nseg; j += 4) {
    const __m256d l = _mm256_cvtps_pd(_mm_loadu_ps(len + j));
    __m256d q[NP];
#pragma GCC unroll 9
    for (int p = 0; p < NP; ++p)
      q[p] = _mm256_div_pd(l, _mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(row[p] + j)), _mm256_cvtps_pd(_mm_loadu_ps(row[p] + j + 1))));
#pragma GCC unroll 3
    for (int g = 0; g < G; ++g) sum[g] = add_columns(sum[g], q[plane(g, 0)], q[plane(g, 1)], q[plane(g, 2)], q[plane(g, 3)]);
  }
  for (; j < nseg; ++j) {
    double q[NP];
    for (int p = 0; p < NP; ++p) q[p] = double(len[j]) / (double(row[p][j]) + row[p][j + 1]);
    for (int g = 0; g < G; ++g) {
      const __m256d t = _mm256_setr_pd(q[plane(g, 0)], q[plane(g, 1)], q[plane(g, 2)], q[plane(g, 3)]);
      sum[g] = _mm256_cvtpd_ps(_mm256_add_pd(_mm256_cvtps_pd(sum[g]), t));
    }
  }
  for (int g = 0; g < G; ++g) {
    alignas(16) float t[4];
    _mm_store_ps(t, _mm256_cvtpd_ps(_mm256_mul_pd(_mm256_set1_pd(2.0), _mm256_cvtps_pd(sum[g]))));
    for (int l = 0; l < 4 && 4 * g + l < NP; ++l) times[i - 1 + 4 * g + l] = t[l];
  }
}

QV_AVX2 bool le_0_avx2(const float* v, int n) {
  __m256 le = _mm256_setzero_ps();
  int k = 0;
  for (; k + 8 <= n; k += 8) le = _mm256_or_ps(le, _mm256_cmp_ps(_mm256_loadu_ps(v + k), _mm256_setzero_ps(), _CMP_LE_OQ));
  bool any = _mm256_movemask_ps(le) != 0;
  for (; k < n; ++k) any |= v[k] <= 0.0f;
  return any;
}

QV_AVX2 void offset_avx2(const float* base, const float* step, double c, float* out, int count) {
  const __m256d cc = _mm256_set1_pd(c);
  int n = 0;
  for (; n + 4 <= count; n += 4) {
    const __m256d b = _mm256_cvtps_pd(_mm_loadu_ps(base + n)), s = _mm256_cvtps_pd(_mm_loadu_ps(step + n));
    _mm_storeu_ps(out + n, _mm256_cvtpd_ps(_mm256_add_pd(b, _mm256_mul_pd(cc, s))));
  }
  offset_scalar(base, step, c, out, n, count);
}
}  // namespace

void offset_points(const float* base, const float* step, double c, float* out, int count) {
  switch (lookup_isa()) {
    case LookupIsa::avx512: offset_avx512(base, step, c, out, count); break;
    case LookupIsa::avx2: offset_avx2(base, step, c, out, count); break;
    default: offset_scalar(base, step, c, out, 0, count); break;
  }
}

bool segment_quotients(const float* len, const float* v, double* out, int count) {
  bool le = v[count] <= 0.0f;
  for (int j = 0; j < count; ++j) {
    out[j] = double(len[j]) / (double(v[j]) + v[j + 1]);
    le |= v[j] <= 0.0f;
  }
  return le;
}

// The sums of one plane form a chain of dependent additions, so the planes go side by
// side in scalar code, where their chains overlap: one after the other in each segment.
void arc_times(const double (*q)[MAXPATH], int nseg, int i1, int i2, float* times) {
  float sum[MAXDIP] = {};
  for (int j = 0; j < nseg; ++j)
    for (int p = i1; p <= i2; ++p) sum[p - i1] = float(double(sum[p - i1]) + q[p - 1][j]);
  for (int p = i1; p <= i2; ++p) times[p - 1] = float(2.0 * sum[p - i1]);
}

// On vector lanes the divisions of the quotients overlap those chains.
void arc_times_from(const float* len, const float (*v)[MAXBATCH], int nseg, int i1, int i2, float* times) {
  switch (i2 - i1 + 1) {
    case 1: times_lanes<1>(len, v, nseg, i1, times); break;
    case 2: times_lanes<2>(len, v, nseg, i1, times); break;
    case 3: times_lanes<3>(len, v, nseg, i1, times); break;
    case 4: times_lanes<4>(len, v, nseg, i1, times); break;
    case 5: times_lanes<5>(len, v, nseg, i1, times); break;
    case 6: times_lanes<6>(len, v, nseg, i1, times); break;
    case 7: times_lanes<7>(len, v, nseg, i1, times); break;
    case 8: times_lanes<8>(len, v, nseg, i1, times); break;
    case 9: times_lanes<9>(len, v, nseg, i1, times); break;
    default: break;
  }
}

bool velocity_le_0(const float* v, int n) {
  if (lookup_isa() != LookupIsa::scalar) return le_0_avx2(v, n);
  bool le = false;
  for (int k = 0; k < n; ++k) le |= v[k] <= 0.0f;
  return le;
}

void segment_lengths(const float* x, const float* y, const float* z, float* len, int nseg) {
  if (lookup_isa() == LookupIsa::scalar)
    lengths_scalar(x, y, z, len, 0, nseg);
  else
    lengths_avx2(x, y, z, len, nseg);
}

void slowness_terms(const float* x, const float* y, const float* z, const float* v, double* out, int nseg) {
  if (lookup_isa() == LookupIsa::scalar) {
    double r[MAXPATH + 1];
    reciprocals_scalar(v, r, 0, nseg);
    slowness_scalar(x, y, z, r, out, 0, nseg);
  } else {
    slowness_avx2(x, y, z, v, out, nseg);
  }
}
