#include "raytrace/spline_slowness.h"

#include <cstring>

#include "model/batched_lookup.h"
#include "raytrace/shooting_grid.h"
#include "shared/records.h"

namespace {
const bool registered = register_reset([] {
  SPLINES1 = {};
  SPLINES2 = {};
  SPLINES3 = {};
});

constexpr float SIXTH = 1.0f / 6.0f;

// Value weights B0..B3 of a cell fraction t with its square t2.
inline void value_weights(float t, float t2, Table<float, 4>& w) {
  const float t3 = float(double(t2) * t);
  w(1) = float((1.0 - 3.0 * t + 3.0 * t2 - t3) * SIXTH);
  w(2) = float((3.0 * t3 - 6.0 * t2 + 4.0) * SIXTH);
  w(3) = float((-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) * SIXTH);
  w(4) = float(double(t3) * SIXTH);
}
// First-derivative weights.
inline void slope_weights(float t, float t2, Table<float, 4>& w) {
  w(1) = float((-1.0 + 2.0 * t - t2) * 0.5);
  w(2) = float((3.0 * t2 - 4.0 * t) * 0.5);
  w(3) = float((-3.0 * t2 + 2.0 * t + 1.0) * 0.5);
  w(4) = float(double(t2) * 0.5);
}
// Second-derivative weights.
inline void curve_weights(float t, Table<float, 4>& w) {
  w(1) = float(1.0 - t);
  w(2) = float(3.0 * t - 2.0);
  w(3) = float(1.0 - 3.0 * t);
  w(4) = t;
}
// Reduce a block along z with the weights w.
inline void reduce_z(const SplBlock& c, const Table<float, 4>& w, SplPlane& out) {
  for (int b = 1; b <= 4; ++b)
    for (int a = 1; a <= 4; ++a)
      out(a, b) = float(double(c(a, b, 1)) * w(1) + double(c(a, b, 2)) * w(2) + double(c(a, b, 3)) * w(3) +
                        double(c(a, b, 4)) * w(4));
}
// Reduce a plane along y with the weights w, r(a) = sum over b of c(a, b) * w(b), and hand
// r(1..4) to the x stage.
using XStage = float (*)(float, float, float, float, float);
inline float y_stage(float tx, const SplPlane& c, const Table<float, 4>& w, XStage x) {
  float r[4];
  for (int a = 1; a <= 4; ++a)
    r[a - 1] = float(double(c(a, 1)) * w(1) + double(c(a, 2)) * w(2) + double(c(a, 3)) * w(3) + double(c(a, 4)) * w(4));
  return x(tx, r[0], r[1], r[2], r[3]);
}
}  // namespace

// Cubic of tx with the value weights, in Horner form.
float BSP1(float tx, float r1, float r2, float r3, float r4) {
  return float(((((-double(r1) + 3.0 * r2 - 3.0 * r3 + r4) * tx + (3.0 * r1 - 6.0 * r2 + 3.0 * r3)) * tx +
                 (-3.0 * r1 + 3.0 * r3)) * tx + (double(r1) + 4.0 * r2 + r3)) * SIXTH);
}
// The same with the first-derivative weights.
float BSP1X1(float tx, float r1, float r2, float r3, float r4) {
  return float((((-double(r1) + 3.0 * r2 - 3.0 * r3 + r4) * tx + (2.0 * r1 - 4.0 * r2 + 2.0 * r3)) * tx +
                (double(r3) - r1)) * 0.5);
}
// The same with the second-derivative weights.
float BSP1X2(float tx, float r1, float r2, float r3, float r4) {
  return float((-double(r1) + 3.0 * r2 - 3.0 * r3 + r4) * tx + (double(r1) - 2.0 * r2 + r3));
}

// y stage with the value weights of ty (kept for the other members).
float BSP2(float tx, float ty, const SplPlane& c) {
  SPLINES2.ty2 = float(double(ty) * ty);
  value_weights(ty, SPLINES2.ty2, SPLINES2.wy);
  return y_stage(tx, c, SPLINES2.wy, BSP1);
}
// y stage with the first-derivative weights of ty (kept for the mixed derivatives).
float BSP2T1(float tx, float ty, const SplPlane& c) {
  slope_weights(ty, SPLINES2.ty2, SPLINES3.wyd);
  return y_stage(tx, c, SPLINES3.wyd, BSP1);
}
// y stage with the second-derivative weights of ty.
float BSP2T2(float tx, float ty, const SplPlane& c) {
  Table<float, 4> w;
  curve_weights(ty, w);
  return y_stage(tx, c, w, BSP1);
}
// Kept value weights of ty, value weights of tx.
float BSP2A(float tx, const SplPlane& c) { return y_stage(tx, c, SPLINES2.wy, BSP1); }
// Kept value weights of ty, first-derivative weights of tx.
float BSP2S1(float tx, const SplPlane& c) { return y_stage(tx, c, SPLINES2.wy, BSP1X1); }
// Kept value weights of ty, second-derivative weights of tx.
float BSP2S2(float tx, const SplPlane& c) { return y_stage(tx, c, SPLINES2.wy, BSP1X2); }
// Kept first-derivative weights of ty, first-derivative weights of tx.
float BSP2ST(float tx, const SplPlane& c) { return y_stage(tx, c, SPLINES3.wyd, BSP1X1); }
// Kept first-derivative weights of ty, value weights of tx.
float BSP2T1A(float tx, const SplPlane& c) { return y_stage(tx, c, SPLINES3.wyd, BSP1); }

// Spline value; keeps the z reduction and the y weights of this point.
float BSP3(float tx, float ty, float tz, const SplBlock& c) {
  SPLINES1.tz2 = float(double(tz) * tz);
  Table<float, 4> w;
  value_weights(tz, SPLINES1.tz2, w);
  reduce_z(c, w, SPLINES1.cz);
  return BSP2(tx, ty, SPLINES1.cz);
}
// d/dtx.
float BSP3S1(float tx, float ty, float tz) { return BSP2S1(tx, SPLINES1.cz); }
// d/dty.
float BSP3T1(float tx, float ty, float tz) { return BSP2T1(tx, ty, SPLINES1.cz); }
// d/dtz; keeps the z reduction with the first-derivative weights.
float BSP3V1(float tx, float ty, float tz, const SplBlock& c) {
  Table<float, 4> w;
  slope_weights(tz, SPLINES1.tz2, w);
  reduce_z(c, w, SPLINES1.czd);
  return BSP2A(tx, SPLINES1.czd);
}
// d2/dtx2.
float BSP3S2(float tx, float ty, float tz) { return BSP2S2(tx, SPLINES1.cz); }
// d2/dty2.
float BSP3T2(float tx, float ty, float tz) { return BSP2T2(tx, ty, SPLINES1.cz); }
// d2/dtz2.
float BSP3V2(float tx, float ty, float tz, const SplBlock& c) {
  Table<float, 4> w;
  curve_weights(tz, w);
  SplPlane czz;
  reduce_z(c, w, czz);
  return BSP2A(tx, czz);
}
// d2/dtx dty.
float BSP3ST(float tx, float ty, float tz) { return BSP2ST(tx, SPLINES1.cz); }
// d2/dtx dtz.
float BSP3SV(float tx, float ty, float tz) { return BSP2S1(tx, SPLINES1.czd); }
// d2/dty dtz.
float BSP3TV(float tx, float ty, float tz) { return BSP2T1A(tx, SPLINES1.czd); }

// Vectors in registers pass only between inlined functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
using spline_lanes::Field;

// VITEST as the members of the family compose it, on any x86-64 processor.
void family_vitest(int iphs, float x, float y, float z, float& u, float& ux, float& uy, float& uz, float& uxx,
                   float& uyy, float& uzz, float& uxy, float& uxz, float& uyz, int ider, int& ier) {
  const UMOD3D_t& g = UMOD3D;
  ier = 0;
  int ip, jp, kp;
  INTMAPRT(x, y, z, ip, jp, kp);
  if (ip <= 0) { ier = ip < 0 ? 108 : 109; return; }
  if (jp <= 0) { ier = jp < 0 ? 110 : 111; return; }
  if (kp <= 0) { ier = kp < 0 ? 112 : 113; return; }
  const float hx = float(double(g.xu(ip + 1)) - g.xu(ip));
  const float hy = float(double(g.yu(jp + 1)) - g.yu(jp));
  const float hz = float(double(g.zu(kp + 1)) - g.zu(kp));
  const float tx = float((double(x) - g.xu(ip)) / hx);
  const float ty = float((double(y) - g.yu(jp)) / hy);
  const float tz = float((double(z) - g.zu(kp)) / hz);
  const int s = (iphs == 1) ? g.nzu : 0;
  SplBlock c;
  for (int d = 1; d <= 4; ++d)
    for (int b = 1; b <= 4; ++b) {
      const float* row = &g.uu(ip - 1, jp - 2 + b, s + kp - 2 + d);
      for (int a = 1; a <= 4; ++a) c(a, b, d) = row[a - 1];
    }
  const float w = BSP3(tx, ty, tz, c);
  u = float(1.0 / (double(w) * w));
  if (ider == 0) return;
  const float g1 = float(double(u) / w);
  const float g2 = float(2.0 * g1);
  const float dwx = float(double(BSP3S1(tx, ty, tz)) / hx);
  const float dwy = float(double(BSP3T1(tx, ty, tz)) / hy);
  const float dwz = float(double(BSP3V1(tx, ty, tz, c)) / hz);
  ux = float(-double(g2) * dwx);
  uy = float(-double(g2) * dwy);
  uz = float(-double(g2) * dwz);
  if (ider == 1) return;
  const float g3 = float(3.0 / w);
  const float dwxx = float(double(BSP3S2(tx, ty, tz)) / hx / hx);
  const float dwyy = float(double(BSP3T2(tx, ty, tz)) / hy / hy);
  const float dwzz = float(double(BSP3V2(tx, ty, tz, c)) / hz / hz);
  const float dwxy = float(double(BSP3ST(tx, ty, tz)) / hx / hy);
  const float dwxz = float(double(BSP3SV(tx, ty, tz)) / hx / hz);
  const float dwyz = float(double(BSP3TV(tx, ty, tz)) / hy / hz);
  uxx = float(double(g2) * (double(dwx) * dwx * g3 - dwxx));
  uyy = float(double(g2) * (double(dwy) * dwy * g3 - dwyy));
  uzz = float(double(g2) * (double(dwz) * dwz * g3 - dwzz));
  uxy = float(double(g2) * (double(dwx) * dwy * g3 - dwxy));
  uxz = float(double(g2) * (double(dwx) * dwz * g3 - dwxz));
  uyz = float(double(g2) * (double(dwy) * dwz * g3 - dwyz));
}

// The evaluation on vector lanes, compiled for AVX2.
__attribute__((target("avx2"))) int evaluate_avx2(int iphs, float x, float y, float z, int ider, Field& f) {
  return spline_lanes::evaluate(iphs, spline_lanes::V4{x, y, z, 0.0}, ider, f);
}
}  // namespace

int spline_field(int iphs, float x, float y, float z, int ider, Field& f) {
  if (lookup_isa() != LookupIsa::scalar) return evaluate_avx2(iphs, x, y, z, ider, f);
  float u, g[3], h[6];
  int ier;
  family_vitest(iphs, x, y, z, u, g[0], g[1], g[2], h[0], h[1], h[2], h[3], h[4], h[5], ider, ier);
  if (ier != 0) return ier;
  f.u = u;
  if (ider >= 1) f.grad = spline_lanes::V4{g[0], g[1], g[2], 0.0};
  if (ider >= 2) {
    f.hess[0] = spline_lanes::V4{h[0], h[3], h[4], 0.0};
    f.hess[1] = spline_lanes::V4{h[3], h[1], h[5], 0.0};
    f.hess[2] = spline_lanes::V4{h[4], h[5], h[2], 0.0};
  }
  return 0;
}

void VITEST(int iphs, float x, float y, float z, float& u, float& ux, float& uy, float& uz, float& uxx,
            float& uyy, float& uzz, float& uxy, float& uxz, float& uyz, int ider, int& ier) {
  if (lookup_isa() == LookupIsa::scalar)
    return family_vitest(iphs, x, y, z, u, ux, uy, uz, uxx, uyy, uzz, uxy, uxz, uyz, ider, ier);
  Field f;
  ier = evaluate_avx2(iphs, x, y, z, ider, f);
  if (ier != 0) return;
  u = f.u;
  if (ider == 0) return;
  ux = float(f.grad[0]);
  uy = float(f.grad[1]);
  uz = float(f.grad[2]);
  if (ider == 1) return;
  uxx = float(f.hess[0][0]);
  uyy = float(f.hess[1][1]);
  uzz = float(f.hess[2][2]);
  uxy = float(f.hess[0][1]);
  uxz = float(f.hess[0][2]);
  uyz = float(f.hess[1][2]);
}
