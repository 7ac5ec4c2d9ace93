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

// The evaluation compiled for AVX2 and for any x86-64 processor: the same operations.
__attribute__((target("avx2"))) int evaluate_avx2(int iphs, float x, float y, float z, int ider, Field& f) {
  return spline_lanes::evaluate(iphs, spline_lanes::V4{x, y, z, 0.0}, ider, f);
}
int evaluate_base(int iphs, float x, float y, float z, int ider, Field& f) {
  return spline_lanes::evaluate(iphs, spline_lanes::V4{x, y, z, 0.0}, ider, f);
}
}  // namespace

int spline_field(int iphs, float x, float y, float z, int ider, Field& f) {
  return lookup_isa() == LookupIsa::scalar ? evaluate_base(iphs, x, y, z, ider, f)
                                           : evaluate_avx2(iphs, x, y, z, ider, f);
}

void VITEST(int iphs, float x, float y, float z, float& u, float& ux, float& uy, float& uz, float& uxx,
            float& uyy, float& uzz, float& uxy, float& uxz, float& uyz, int ider, int& ier) {
  Field f;
  ier = spline_field(iphs, x, y, z, ider, f);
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
