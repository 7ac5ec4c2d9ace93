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
  __m512d f;     // fraction, rounded to single precision
  __m256i o;     // offset of the node in vel
  __m256i d;     // offset of the neighbour from the node
  __mmask8 up;   // lanes whose neighbour is the next node
};

// Step of eight coordinates along one axis; ok loses the lanes that are off the map.
QV_AVX512 inline Axis axis(const float* c, double of, double bld, bool unit, const AxisSteps& t, int stride,
                           __mmask8& ok) {
  const __m512d p = _mm512_cvtps_pd(_mm256_loadu_ps(c));
  __m512d q = _mm512_add_pd(p, _mm512_set1_pd(of));
  if (!unit) q = _mm512_div_pd(q, _mm512_set1_pd(bld));
  const __m256 s = _mm512_cvtpd_ps(q);
  const __mmask8 in = _mm256_cmp_ps_mask(s, _mm256_set1_ps(1.0f), _CMP_GE_OQ) &
                      _mm256_cmp_ps_mask(s, _mm256_set1_ps(float(MAXMAP + 1)), _CMP_LT_OQ);
  const __m256i idx = _mm256_maskz_cvttps_epi32(in, s);
  const __m512i gg = _mm512_i32gather_epi64(idx, t.p, 8);
  const __m256i od = _mm256_i32gather_epi32(reinterpret_cast<const int*>(t.od), idx, 4);
  ok &= _mm256_cmpneq_epi32_mask(od, _mm256_setzero_si256());
  Axis a;
  a.up = _mm256_test_epi32_mask(od, _mm256_set1_epi32(1));
  a.o = _mm256_sub_epi32(_mm256_srli_epi32(od, 1), _mm256_set1_epi32(1));
  a.d = _mm256_mask_blend_epi32(a.up, _mm256_set1_epi32(-stride), _mm256_set1_epi32(stride));
  const __m512d g = _mm512_cvtps_pd(_mm256_castsi256_ps(_mm512_cvtepi64_epi32(gg)));
  const __m512d gn = _mm512_cvtps_pd(_mm256_castsi256_ps(_mm512_cvtepi64_epi32(_mm512_srli_epi64(gg, 32))));
  const __m512d h = _mm512_mask_blend_pd(a.up, _mm512_sub_pd(g, gn), _mm512_sub_pd(gn, g));
  a.f = _mm512_cvtps_pd(_mm512_cvtpd_ps(_mm512_div_pd(_mm512_sub_pd(p, g), h)));
  return a;
}

// The values at the node and at its neighbour along x of the eight cells at i, from one
// 8-byte gather: the pair starts at the lower of the two.
QV_AVX512 inline void x_pair(const float* vel, __m256i i, __mmask8 up, __m512d& node, __m512d& next) {
  const __m256i lo_at = _mm256_mask_blend_epi32(up, _mm256_sub_epi32(i, _mm256_set1_epi32(1)), i);
  const __m512i pair = _mm512_i32gather_epi64(lo_at, vel, 4);
  const __m256i lo = _mm512_cvtepi64_epi32(pair), hi = _mm512_cvtepi64_epi32(_mm512_srli_epi64(pair, 32));
  node = _mm512_cvtps_pd(_mm256_castsi256_ps(_mm256_mask_blend_epi32(up, hi, lo)));
  next = _mm512_cvtps_pd(_mm256_castsi256_ps(_mm256_mask_blend_epi32(up, lo, hi)));
}

// The weighted sum of the eight corners of the cells whose first corner is at b.
// Corners in the order of the weights: (ip, ip2) x (jp, jp2) x (kp, kp2), ip fastest.
QV_AVX512 inline __m256 value(const float* vel, __m256i b, const Axis& x, const Axis& y, const Axis& z,
                              const __m256* w) {
  const __m256i rows[4] = {b, _mm256_add_epi32(b, y.d), _mm256_add_epi32(b, z.d),
                           _mm256_add_epi32(_mm256_add_epi32(b, y.d), z.d)};
  __m512d v[8];
  for (int r = 0; r < 4; ++r) x_pair(vel, rows[r], x.up, v[2 * r], v[2 * r + 1]);
  __m512d s = _mm512_mul_pd(_mm512_cvtps_pd(w[0]), v[0]);
  for (int c = 1; c < 8; ++c) s = _mm512_add_pd(s, _mm512_mul_pd(_mm512_cvtps_pd(w[c]), v[c]));
  return _mm512_cvtpd_ps(s);
}
}  // namespace

QV_AVX512 bool lookup_avx512(const BatchArgs& a) {
  const bool unit = a.bld == 1.0f;
  const __m512d one = _mm512_set1_pd(1.0);
  for (int n = 0; n < a.n; n += 8) {
    __mmask8 ok = 0xFF;
    const Axis x = axis(a.x + n, a.xof, a.bld, unit, LOOKUP.x, 1, ok);
    const Axis y = axis(a.y + n, a.yof, a.bld, unit, LOOKUP.y, MAXNODE, ok);
    const Axis z = axis(a.z + n, a.zof, a.bld, unit, LOOKUP.z, MAXNODE * MAXNODE, ok);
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
    const __m256i b = _mm256_add_epi32(_mm256_add_epi32(x.o, y.o), z.o);
    _mm256_storeu_ps(a.v + n, value(a.vel, _mm256_add_epi32(b, _mm256_set1_epi32(a.layer)), x, y, z, w));
    if (a.v2) _mm256_storeu_ps(a.v2 + n, value(a.vel, _mm256_add_epi32(b, _mm256_set1_epi32(a.layer2)), x, y, z, w));
  }
  return true;
}
