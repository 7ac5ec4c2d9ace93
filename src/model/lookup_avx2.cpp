// The batched lookup with AVX2: four points per step, every operation of the scalar
// kernel in double precision lane by lane, multiplications and additions kept apart.
// GCC 12 takes the undefined registers its own intrinsic headers start from for
// uninitialised values; the warning says nothing about this code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "model/lookup_tables.h"

#define QV_AVX2 __attribute__((target("avx2")))

namespace {
struct Axis {
  __m256d f;  // fraction, rounded to single precision
  __m128i o;  // offset of the node in vel
  __m128i up; // all ones in lanes whose neighbour is the next node
};

// Step of four coordinates along one axis; bad collects a non-zero lane for every point
// off the map.
QV_AVX2 inline Axis axis(const float* c, double of, double bld, bool unit, const AxisSteps& t, __m128i& bad) {
  const __m256d p = _mm256_cvtps_pd(_mm_loadu_ps(c));
  __m256d q = _mm256_add_pd(p, _mm256_set1_pd(of));
  if (!unit) q = _mm256_div_pd(q, _mm256_set1_pd(bld));
  const __m128 s = _mm256_cvtpd_ps(q);
  const __m128 in = _mm_and_ps(_mm_cmp_ps(s, _mm_set1_ps(1.0f), _CMP_GE_OQ),
                               _mm_cmp_ps(s, _mm_set1_ps(float(MAXMAP + 1)), _CMP_LT_OQ));
  const __m128i idx = _mm_and_si128(_mm_cvttps_epi32(s), _mm_castps_si128(in));
  // One load per point and table: they outrun gathers here.
  alignas(16) int at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), idx);
  auto pos = [&t](int i) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(t.p + i)); };
  const __m128 lo = _mm_castsi128_ps(_mm_unpacklo_epi64(pos(at[0]), pos(at[1])));
  const __m128 hi = _mm_castsi128_ps(_mm_unpacklo_epi64(pos(at[2]), pos(at[3])));
  const __m128i od = _mm_setr_epi32(t.od[at[0]], t.od[at[1]], t.od[at[2]], t.od[at[3]]);
  bad = _mm_or_si128(bad, _mm_cmpeq_epi32(od, _mm_setzero_si128()));
  Axis a;
  a.up = _mm_cmpeq_epi32(_mm_and_si128(od, _mm_set1_epi32(1)), _mm_set1_epi32(1));
  a.o = _mm_sub_epi32(_mm_srli_epi32(od, 1), _mm_set1_epi32(1));
  const __m256d g = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(2, 0, 2, 0)));
  const __m256d gn = _mm256_cvtps_pd(_mm_shuffle_ps(lo, hi, _MM_SHUFFLE(3, 1, 3, 1)));
  const __m256d h = _mm256_blendv_pd(_mm256_sub_pd(g, gn), _mm256_sub_pd(gn, g), _mm256_castsi256_pd(_mm256_cvtepi32_epi64(a.up)));
  a.f = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_sub_pd(p, g), h)));
  return a;
}

// The weighted sum of the eight corners of the cells whose first corner is vel element b,
// the corners read from the corner table (one 32-byte load per cell), in the order of
// the weights: (ip, ip2) x (jp, jp2) x (kp, kp2), ip fastest.
QV_AVX2 inline __m128 value(const float* corners, __m128i b, const __m128* w) {
  alignas(16) int at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), b);
  const __m256 r0 = _mm256_load_ps(corners + 8 * at[0]), r1 = _mm256_load_ps(corners + 8 * at[1]);
  const __m256 r2 = _mm256_load_ps(corners + 8 * at[2]), r3 = _mm256_load_ps(corners + 8 * at[3]);
  // Corners c and c + 4 of the four cells in the halves of u[c].
  const __m256 t0 = _mm256_unpacklo_ps(r0, r1), t1 = _mm256_unpackhi_ps(r0, r1);
  const __m256 t2 = _mm256_unpacklo_ps(r2, r3), t3 = _mm256_unpackhi_ps(r2, r3);
  const __m256 u[4] = {_mm256_shuffle_ps(t0, t2, 0x44), _mm256_shuffle_ps(t0, t2, 0xEE), _mm256_shuffle_ps(t1, t3, 0x44),
                       _mm256_shuffle_ps(t1, t3, 0xEE)};
  __m256d v[8];
#pragma GCC unroll 4
  for (int c = 0; c < 4; ++c) {
    v[c] = _mm256_cvtps_pd(_mm256_castps256_ps128(u[c]));
    v[c + 4] = _mm256_cvtps_pd(_mm256_extractf128_ps(u[c], 1));
  }
  __m256d s = _mm256_mul_pd(_mm256_cvtps_pd(w[0]), v[0]);
#pragma GCC unroll 8
  for (int c = 1; c < 8; ++c) s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_cvtps_pd(w[c]), v[c]));
  return _mm256_cvtpd_ps(s);
}
}  // namespace

QV_AVX2 bool lookup_avx2(const BatchArgs& a) {
  const bool unit = a.bld == 1.0f;
  const __m256d one = _mm256_set1_pd(1.0);
  for (int n = 0; n < a.n; n += 4) {
    __m128i bad = _mm_setzero_si128();
    const Axis x = axis(a.x + n, a.xof, a.bld, unit, LOOKUP.x, bad);
    const Axis y = axis(a.y + n, a.yof, a.bld, unit, LOOKUP.y, bad);
    const Axis z = axis(a.z + n, a.zof, a.bld, unit, LOOKUP.z, bad);
    if (!_mm_testz_si128(bad, bad)) return false;
    const __m256d gx = _mm256_sub_pd(one, x.f), gy = _mm256_sub_pd(one, y.f), gz = _mm256_sub_pd(one, z.f);
    const __m256d xy[4] = {_mm256_mul_pd(gx, gy), _mm256_mul_pd(x.f, gy), _mm256_mul_pd(gx, y.f), _mm256_mul_pd(x.f, y.f)};
    __m128 w[8];
#pragma GCC unroll 4
    for (int c = 0; c < 4; ++c) {
      w[c] = _mm256_cvtpd_ps(_mm256_mul_pd(xy[c], gz));
      w[c + 4] = _mm256_cvtpd_ps(_mm256_mul_pd(xy[c], z.f));
    }
    if (a.w)
      for (int c = 0; c < 8; ++c) _mm_storeu_ps(a.w + c * MAXBATCH + n, w[c]);
    const __m128i b = _mm_add_epi32(_mm_add_epi32(x.o, y.o), z.o);
    _mm_storeu_ps(a.v + n, value(a.corners, _mm_add_epi32(b, _mm_set1_epi32(a.layer)), w));
    if (a.v2) _mm_storeu_ps(a.v2 + n, value(a.corners, _mm_add_epi32(b, _mm_set1_epi32(a.layer2)), w));
  }
  return true;
}
