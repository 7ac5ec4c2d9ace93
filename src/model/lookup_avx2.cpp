// The batched lookup with AVX2: the map steps of eight points at a time, then four points
// per step, every operation of the scalar kernel lane by lane (in double precision where
// it is), multiplications and additions kept apart.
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
};

// Map steps of eight coordinates, as map_step() takes them (0 off the map), times 16.
// With a step of 1 the rounded sum float(double(c) + of) is the single-precision sum
// c + of itself (double carries more than twice the digits of single and two more, so
// rounding the sum of two singles to double and then to single rounds it as once), and
// the eight lanes go in single precision.
template <bool unit>
QV_AVX2 inline __m256i steps(const float* c, float of, float bld) {
  __m256 s;
  if constexpr (unit) {
    s = _mm256_add_ps(_mm256_loadu_ps(c), _mm256_set1_ps(of));
  } else {
    const __m256d o = _mm256_set1_pd(of), b = _mm256_set1_pd(bld);
    const __m128 lo = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(c)), o), b));
    const __m128 hi = _mm256_cvtpd_ps(_mm256_div_pd(_mm256_add_pd(_mm256_cvtps_pd(_mm_loadu_ps(c + 4)), o), b));
    s = _mm256_set_m128(hi, lo);
  }
  const __m256 in = _mm256_and_ps(_mm256_cmp_ps(s, _mm256_set1_ps(1.0f), _CMP_GE_OQ),
                                  _mm256_cmp_ps(s, _mm256_set1_ps(float(MAXMAP + 1)), _CMP_LT_OQ));
  // As byte offsets of the steps' 16-byte elements.
  return _mm256_slli_epi32(_mm256_and_si256(_mm256_cvttps_epi32(s), _mm256_castps_si256(in)), 4);
}

// Fraction and node offset of four coordinates along one axis from their steps (times
// 16); bad collects a non-zero lane for every point off the map.
QV_AVX2 inline Axis axis(const float* c, const int* at, const AxisSteps& t, __m128i& bad) {
  // One 16-byte load per point, transposed: they outrun gathers here.
  const char* e = reinterpret_cast<const char*>(t.e);
  auto entry = [e](int at) { return _mm_load_ps(reinterpret_cast<const float*>(e + at)); };
  const __m128 e0 = entry(at[0]), e1 = entry(at[1]), e2 = entry(at[2]), e3 = entry(at[3]);
  const __m128 t0 = _mm_unpacklo_ps(e0, e1), t1 = _mm_unpacklo_ps(e2, e3);
  const __m128 t2 = _mm_unpackhi_ps(e0, e1), t3 = _mm_unpackhi_ps(e2, e3);
  const __m256d g = _mm256_cvtps_pd(_mm_movelh_ps(t0, t1));
  const __m256d lo = _mm256_cvtps_pd(_mm_movehl_ps(t1, t0));
  const __m256d hi = _mm256_cvtps_pd(_mm_movelh_ps(t2, t3));
  Axis a;
  a.o = _mm_castps_si128(_mm_movehl_ps(t3, t2));
  bad = _mm_or_si128(bad, _mm_cmpgt_epi32(_mm_setzero_si128(), a.o));
  const __m256d p = _mm256_cvtps_pd(_mm_loadu_ps(c));
  a.f = _mm256_cvtps_pd(_mm256_cvtpd_ps(_mm256_div_pd(_mm256_sub_pd(p, g), _mm256_sub_pd(hi, lo))));
  return a;
}

// The weighted sum of the eight corners of the cells whose first corner is vel element b,
// the corners read from the corner table (one 32-byte load per cell), in the order of
// the weights: (ip, ip2) x (jp, jp2) x (kp, kp2), ip fastest.
QV_AVX2 inline __m128 value(const float* corners, __m128i b, const __m128* w) {
  alignas(16) int at[4];
  _mm_store_si128(reinterpret_cast<__m128i*>(at), _mm_slli_epi32(b, 5));  // byte offsets
  const char* c = reinterpret_cast<const char*>(corners);
  const __m256 r0 = _mm256_load_ps(reinterpret_cast<const float*>(c + at[0]));
  const __m256 r1 = _mm256_load_ps(reinterpret_cast<const float*>(c + at[1]));
  const __m256 r2 = _mm256_load_ps(reinterpret_cast<const float*>(c + at[2]));
  const __m256 r3 = _mm256_load_ps(reinterpret_cast<const float*>(c + at[3]));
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

template <bool unit>
QV_AVX2 bool lookup(const BatchArgs& a) {
  const __m256d one = _mm256_set1_pd(1.0);
  alignas(32) int ix[8], iy[8], iz[8];
  for (int n8 = 0; n8 < a.n; n8 += 8) {
    _mm256_store_si256(reinterpret_cast<__m256i*>(ix), steps<unit>(a.x + n8, a.xof, a.bld));
    _mm256_store_si256(reinterpret_cast<__m256i*>(iy), steps<unit>(a.y + n8, a.yof, a.bld));
    _mm256_store_si256(reinterpret_cast<__m256i*>(iz), steps<unit>(a.z + n8, a.zof, a.bld));
    for (int h = 0; h < 8 && n8 + h < a.n; h += 4) {
      const int n = n8 + h;
      __m128i bad = _mm_setzero_si128();
      const Axis x = axis(a.x + n, ix + h, LOOKUP.x, bad);
      const Axis y = axis(a.y + n, iy + h, LOOKUP.y, bad);
      const Axis z = axis(a.z + n, iz + h, LOOKUP.z, bad);
      if (!_mm_testz_si128(bad, bad)) return false;
      const __m256d gx = _mm256_sub_pd(one, x.f), gy = _mm256_sub_pd(one, y.f), gz = _mm256_sub_pd(one, z.f);
      const __m256d xy[4] = {_mm256_mul_pd(gx, gy), _mm256_mul_pd(x.f, gy), _mm256_mul_pd(gx, y.f), _mm256_mul_pd(x.f, y.f)};
      __m128 w[8];
#pragma GCC unroll 4
      for (int c = 0; c < 4; ++c) {
        w[c] = _mm256_cvtpd_ps(_mm256_mul_pd(xy[c], gz));
        w[c + 4] = _mm256_cvtpd_ps(_mm256_mul_pd(xy[c], z.f));
      }
      if (a.w) {
#pragma GCC unroll 8
        for (int c = 0; c < 8; ++c) _mm_storeu_ps(a.w + c * MAXBATCH + n, w[c]);
      }
      const __m128i b = _mm_add_epi32(_mm_add_epi32(x.o, y.o), z.o);
      _mm_storeu_ps(a.v + n, value(a.corners, _mm_add_epi32(b, _mm_set1_epi32(a.layer)), w));
      if (a.v2) _mm_storeu_ps(a.v2 + n, value(a.corners, _mm_add_epi32(b, _mm_set1_epi32(a.layer2)), w));
    }
  }
  return true;
}
}  // namespace

// The points are read in groups of eight: the arrays hold a whole last group.
QV_AVX2 bool lookup_avx2(const BatchArgs& a) { return a.bld == 1.0f ? lookup<true>(a) : lookup<false>(a); }
