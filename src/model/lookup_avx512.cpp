// The batched lookup with AVX-512: eight points per step, every operation of the scalar
// kernel in double precision lane by lane, multiplications and additions kept apart.
// GCC 12 takes the undefined registers its own intrinsic headers start from for
// uninitialised values; the warning says nothing about this code.
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#include <immintrin.h>

#include "model/lookup_tables.h"

#define QV_AVX512 __attribute__((target("avx512f,avx512dq,avx512vl")))

namespace {
struct Axis {
  __m512d p;     // the coordinate
  __m512d f;     // its fraction, rounded to single precision
  __m256i o, d;  // node offset (+1) and neighbour offset
};

// Step of eight coordinates along one axis; ok loses the lanes that are off the map.
QV_AVX512 inline Axis axis(const float* c, double of, double bld, bool unit, const MapStep* t, __mmask8& ok) {
  Axis a;
  a.p = _mm512_cvtps_pd(_mm256_loadu_ps(c));
  __m512d q = _mm512_add_pd(a.p, _mm512_set1_pd(of));
  if (!unit) q = _mm512_div_pd(q, _mm512_set1_pd(bld));
  const __m256 s = _mm512_cvtpd_ps(q);
  const __mmask8 in = _mm256_cmp_ps_mask(s, _mm256_set1_ps(1.0f), _CMP_GE_OQ) &
                      _mm256_cmp_ps_mask(s, _mm256_set1_ps(float(MAXMAP + 1)), _CMP_LT_OQ);
  const __m256i idx = _mm256_slli_epi32(_mm256_maskz_cvttps_epi32(in, s), 2);
  const __m512d g = _mm512_i32gather_pd(idx, &t[0].g, 8);
  const __m512d h = _mm512_i32gather_pd(idx, &t[0].h, 8);
  const __m512i od = _mm512_i32gather_epi64(idx, &t[0].o, 8);
  a.o = _mm512_cvtepi64_epi32(od);
  a.d = _mm512_cvtepi64_epi32(_mm512_srli_epi64(od, 32));
  ok &= _mm256_cmpneq_epi32_mask(a.o, _mm256_setzero_si256());
  a.f = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_div_pd(_mm512_sub_pd(a.p, g), h)));
  return a;
}

QV_AVX512 inline __m512d corner(const float* vel, __m256i i) {
  return _mm512_cvtps_pd(_mm256_i32gather_ps(vel, i, 4));
}
}  // namespace

QV_AVX512 bool lookup_avx512(const BatchArgs& a) {
  const bool unit = a.bld == 1.0f;
  const __m512d one = _mm512_set1_pd(1.0);
  for (int n = 0; n < a.n; n += 8) {
    __mmask8 ok = 0xFF;
    const Axis x = axis(a.x + n, a.xof, a.bld, unit, LOOKUP.x, ok);
    const Axis y = axis(a.y + n, a.yof, a.bld, unit, LOOKUP.y, ok);
    const Axis z = axis(a.z + n, a.zof, a.bld, unit, LOOKUP.z, ok);
    if (ok != 0xFF) return false;
    const __m512d gx = _mm512_sub_pd(one, x.f), gy = _mm512_sub_pd(one, y.f), gz = _mm512_sub_pd(one, z.f);
    const __m512d xy[4] = {_mm512_mul_pd(gx, gy), _mm512_mul_pd(x.f, gy), _mm512_mul_pd(gx, y.f), _mm512_mul_pd(x.f, y.f)};
    __m256 w[8];
    for (int c = 0; c < 4; ++c) {
      w[c] = _mm512_cvtpd_ps(_mm512_mul_pd(xy[c], gz));
      w[c + 4] = _mm512_cvtpd_ps(_mm512_mul_pd(xy[c], z.f));
    }
    if (a.w)
      for (int c = 0; c < 8; ++c) _mm256_storeu_ps(a.w + c * MAXBATCH + n, w[c]);
    __m256i i[8];
    i[0] = _mm256_add_epi32(_mm256_add_epi32(x.o, y.o), _mm256_add_epi32(z.o, _mm256_set1_epi32(a.layer - 3)));
    i[1] = _mm256_add_epi32(i[0], x.d);
    i[2] = _mm256_add_epi32(i[0], y.d);
    i[3] = _mm256_add_epi32(i[1], y.d);
    for (int c = 0; c < 4; ++c) i[c + 4] = _mm256_add_epi32(i[c], z.d);
    __m512d s = _mm512_mul_pd(_mm512_cvtps_pd(w[0]), corner(a.vel, i[0]));
    for (int c = 1; c < 8; ++c) s = _mm512_add_pd(s, _mm512_mul_pd(_mm512_cvtps_pd(w[c]), corner(a.vel, i[c])));
    _mm256_storeu_ps(a.v + n, _mm512_cvtpd_ps(s));
  }
  return true;
}
