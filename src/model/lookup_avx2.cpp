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
  __m256d p;     // the coordinate
  __m256d f;     // its fraction, rounded to single precision
  __m128i o, d;  // node offset (+1) and neighbour offset
};

// Step of four coordinates along one axis; bad gathers a non-zero lane for every point
// off the map.
QV_AVX2 inline Axis axis(const float* c, double of, double bld, bool unit, const MapStep* t, __m128i& bad) {
  Axis a;
  a.p = _mm256_cvtps_pd(_mm_loadu_ps(c));
  __m256d q = _mm256_add_pd(a.p, _mm256_set1_pd(of));
  if (!unit) q = _mm256_div_pd(q, _mm256_set1_pd(bld));
  const __m128 s = _mm256_cvtpd_ps(q);
  const __m128 in = _mm_and_ps(_mm_cmp_ps(s, _mm_set1_ps(1.0f), _CMP_GE_OQ),
                               _mm_cmp_ps(s, _mm_set1_ps(float(MAXMAP + 1)), _CMP_LT_OQ));
  const __m128i idx = _mm_slli_epi32(_mm_and_si128(_mm_cvttps_epi32(s), _mm_castps_si128(in)), 2);
  const __m256d g = _mm256_i32gather_pd(&t[0].g, idx, 8);
  const __m256d h = _mm256_i32gather_pd(&t[0].h, idx, 8);
  const __m256i od = _mm256_i32gather_epi64(reinterpret_cast<const long long*>(&t[0].o), idx, 8);
  const __m256i split = _mm256_permutevar8x32_epi32(od, _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7));
  a.o = _mm256_castsi256_si128(split);
  a.d = _mm256_extracti128_si256(split, 1);
  bad = _mm_or_si128(bad, _mm_cmpeq_epi32(a.o, _mm_setzero_si128()));
  a.f = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_sub_pd(a.p, g), h)));
  return a;
}

QV_AVX2 inline __m256d corner(const float* vel, __m128i i) { return _mm256_cvtps_pd(_mm_i32gather_ps(vel, i, 4)); }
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
    for (int c = 0; c < 4; ++c) {
      w[c] = _mm256_cvtpd_ps(_mm256_mul_pd(xy[c], gz));
      w[c + 4] = _mm256_cvtpd_ps(_mm256_mul_pd(xy[c], z.f));
    }
    if (a.w)
      for (int c = 0; c < 8; ++c) _mm_storeu_ps(a.w + c * MAXBATCH + n, w[c]);
    __m128i i[8];
    i[0] = _mm_add_epi32(_mm_add_epi32(x.o, y.o), _mm_add_epi32(z.o, _mm_set1_epi32(a.layer - 3)));
    i[1] = _mm_add_epi32(i[0], x.d);
    i[2] = _mm_add_epi32(i[0], y.d);
    i[3] = _mm_add_epi32(i[1], y.d);
    for (int c = 0; c < 4; ++c) i[c + 4] = _mm_add_epi32(i[c], z.d);
    __m256d s = _mm256_mul_pd(_mm256_cvtps_pd(w[0]), corner(a.vel, i[0]));
    for (int c = 1; c < 8; ++c) s = _mm256_add_pd(s, _mm256_mul_pd(_mm256_cvtps_pd(w[c]), corner(a.vel, i[c])));
    _mm_storeu_ps(a.v + n, _mm256_cvtpd_ps(s));
  }
  return true;
}
