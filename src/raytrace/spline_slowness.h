// Squared slowness and its derivatives from the cubic B-spline of the ray-shooting grid.
#pragma once
#include <cstring>

#include "raytrace/shooting_grid.h"
#include "shared/table.h"

// Partial sums handed from one member of the B-spline family to the next.
struct SPLINES1_t {
  float tz2;
  Table<float, 4, 4> cz;   // block reduced along z with the value weights
  Table<float, 4, 4> czd;  // block reduced along z with the first-derivative weights
};
struct SPLINES2_t {
  float ty2;
  Table<float, 4> wy;  // value weights of ty
};
struct SPLINES3_t {
  Table<float, 4> wyd;  // first-derivative weights of ty
};
// One set per locating thread.
inline thread_local SPLINES1_t SPLINES1;
inline thread_local SPLINES2_t SPLINES2;
inline thread_local SPLINES3_t SPLINES3;

using SplBlock = Table<float, 4, 4, 4>;
using SplPlane = Table<float, 4, 4>;

// x stage: the cubic in tx of four values with value, first- and second-derivative weights.
float BSP1(float tx, float r1, float r2, float r3, float r4);
float BSP1X1(float tx, float r1, float r2, float r3, float r4);
float BSP1X2(float tx, float r1, float r2, float r3, float r4);
// y stage: reduce a 4 x 4 plane along its second index, then the x stage.
float BSP2(float tx, float ty, const SplPlane& c);
float BSP2T1(float tx, float ty, const SplPlane& c);
float BSP2T2(float tx, float ty, const SplPlane& c);
float BSP2A(float tx, const SplPlane& c);
float BSP2S1(float tx, const SplPlane& c);
float BSP2S2(float tx, const SplPlane& c);
float BSP2ST(float tx, const SplPlane& c);
float BSP2T1A(float tx, const SplPlane& c);
// The spline of a 4 x 4 x 4 block and its partial derivatives in the cell fractions.
// Call BSP3 first; BSP3T1 before BSP3ST and BSP3TV; BSP3V1 before BSP3SV and BSP3TV.
float BSP3(float tx, float ty, float tz, const SplBlock& c);
float BSP3S1(float tx, float ty, float tz);
float BSP3T1(float tx, float ty, float tz);
float BSP3V1(float tx, float ty, float tz, const SplBlock& c);
float BSP3S2(float tx, float ty, float tz);
float BSP3T2(float tx, float ty, float tz);
float BSP3V2(float tx, float ty, float tz, const SplBlock& c);
float BSP3ST(float tx, float ty, float tz);
float BSP3SV(float tx, float ty, float tz);
float BSP3TV(float tx, float ty, float tz);

// Squared slowness u at a point of velocity set iphs (1 the second set), with its gradient
// (ider >= 1) and second derivatives (ider >= 2). ier 108..113 when the point lies outside
// the evaluation region (x below, x above, y below, ...); the outputs are then untouched.
// The members of the family composed one by one where the velocity lookup runs on the
// scalar kernel (any x86-64), spline_lanes::evaluate elsewhere: the same bits.
void VITEST(int iphs, float x, float y, float z, float& u, float& ux, float& uy, float& uz, float& uxx,
            float& uyy, float& uzz, float& uxy, float& uxz, float& uyz, int ider, int& ier);

// The evaluation behind VITEST, with its results in vector lanes, for callers that compile
// it into their own loops (the integrator). Each reduction of the family is made once: the
// z stage with the value, slope and curvature weights of tz, six distinct y stages, the x
// stage of four results at a time; every operation and every rounding is the family's.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wpsabi"
namespace spline_lanes {

// Four doubles and four floats: one lane per node along x, per axis or per result. Each is
// passed only between inlined functions.
using V4 = double __attribute__((vector_size(32)));
using F4 = float __attribute__((vector_size(16)));
using V2 = double __attribute__((vector_size(16)));  // the weights of ty and tz
using F2 = float __attribute__((vector_size(8)));
using I4 = int __attribute__((vector_size(16)));
#define QV_INLINE [[gnu::always_inline]] inline
// The lanes (a[i], b[j], ...) of two vectors, b's lanes numbered 4..7.
#define QV_LANES(a, b, ...) __builtin_shufflevector(a, b, __VA_ARGS__)

constexpr double SIXTH = double(1.0f / 6.0f);
constexpr long ROW = MAXRTX, LAYER = long(MAXRTX) * MAXRTY;  // strides of uu along y and z

// Lanes rounded to single precision, as a stored value is, and widened back exactly
// (lane by lane: GCC 12 widens a whole vector of floats in halves). An operation on two
// floats rounded to single precision is the single-precision operation itself (the double
// result rounds to the same float), so such steps are made on F4 lanes.
QV_INLINE F4 narrow(V4 v) { return __builtin_convertvector(v, F4); }
QV_INLINE V4 widen(F4 f) { return V4{f[0], f[1], f[2], f[3]}; }
QV_INLINE V4 kept(V4 v) { return widen(narrow(v)); }
QV_INLINE F2 narrow(V2 v) { return __builtin_convertvector(v, F2); }
QV_INLINE V2 widen(F2 f) { return V2{f[0], f[1]}; }
QV_INLINE V2 kept(V2 v) { return widen(narrow(v)); }
QV_INLINE V4 load_row(const float* p) {
  F4 f;
  std::memcpy(&f, p, sizeof f);
  return widen(f);
}

// The value, slope and curvature weights of ty and tz (the lanes of t), with their squares t2
// and cubes t3 (each rounded): w[n] holds weight n + 1 of each.
QV_INLINE void value_weights(V2 t, V2 t2, V2 t3, V2 (&w)[4]) {
  w[0] = kept((1.0 - 3.0 * t + 3.0 * t2 - t3) * SIXTH);
  w[1] = kept((3.0 * t3 - 6.0 * t2 + 4.0) * SIXTH);
  w[2] = kept((-3.0 * t3 + 3.0 * t2 + 3.0 * t + 1.0) * SIXTH);
  w[3] = kept(t3 * SIXTH);
}
QV_INLINE void slope_weights(V2 t, V2 t2, V2 (&w)[4]) {
  w[0] = kept((-1.0 + 2.0 * t - t2) * 0.5);
  w[1] = kept((3.0 * t2 - 4.0 * t) * 0.5);
  w[2] = kept((-3.0 * t2 + 2.0 * t + 1.0) * 0.5);
  w[3] = kept(t2 * 0.5);
}
QV_INLINE void curve_weights(V2 t, F2 tf, V2 (&w)[4]) {
  w[0] = widen(1.0f - tf);
  w[1] = kept(3.0 * t - 2.0);
  w[2] = kept(1.0 - 3.0 * t);
  w[3] = t;
}

// The cell of the point p (x, y, z, 0 in lanes, float values) as INTMAPRT finds it, the map
// step of the three axes found in lanes. A point outside the evaluation region along an axis
// (or with its map step outside the maps) goes through INTMAPRT for its codes.
QV_INLINE void cell_of(V4 p, int& ip, int& jp, int& kp) {
  const UMOD3D_t& g = UMOD3D;
  const RTLOCATE_t& r = RTLOCATE;
  const int nx = g.nxu, ny = g.nyu, nz = g.nzu;
  if (nx >= 3 && ny >= 3 && nz >= 3) {
    const F4 x = narrow(p);
    const F4 hi = {g.xu(nx - 2), g.yu(ny - 2), g.zu(nz - 2), 0.0f}, lo = {g.xu(3), g.yu(3), g.zu(3), 0.0f};
    const float bld = VMOD3D.bld;
    const double rbld = shooting_grid_detail::map_reciprocal(bld);
    const V4 shifted = widen(x) + widen(F4{r.xofrt, r.yofrt, r.zofrt, 0.0f});
    const F4 s = narrow(rbld != 0.0 ? shifted * rbld : shifted / double(bld));
    const I4 in = (x <= hi) & (x >= lo) & (s >= 1.0f) & (s < float(MAXMAP + 1));
    if ((in[0] & in[1] & in[2]) != 0) {
      const F4 s3 = {s[0], s[1], s[2], 1.0f};
      const I4 step = __builtin_convertvector(s3, I4);
      const int cx = r.ixlocrt(step[0]), cy = r.iylocrt(step[1]), cz = r.izlocrt(step[2]);
      if (cx != 0 && cy != 0 && cz != 0) {
        using shooting_grid_detail::block_cell;
        ip = block_cell(cx, nx);
        jp = block_cell(cy, ny);
        kp = block_cell(cz, nz);
        return;
      }
    }
  }
  INTMAPRT(float(p[0]), float(p[1]), float(p[2]), ip, jp, kp);
}

// Weights of one kind for one axis (the lane Axis of k: 0 for ty, 1 for tz), each in all four
// lanes.
struct Weights {
  V4 w[4];
};
template <int Axis>
QV_INLINE Weights weights(const V2 (&k)[4]) {
  return {{QV_LANES(k[0], k[0], Axis, Axis, Axis, Axis), QV_LANES(k[1], k[1], Axis, Axis, Axis, Axis),
           QV_LANES(k[2], k[2], Axis, Axis, Axis, Axis), QV_LANES(k[3], k[3], Axis, Axis, Axis, Axis)}};
}
QV_INLINE V4 sum4(V4 c1, V4 c2, V4 c3, V4 c4, const Weights& w) {
  return kept(c1 * w.w[0] + c2 * w.w[1] + c3 * w.w[2] + c4 * w.w[3]);
}

// The rows of a block, node (1..4, b + 1, d + 1) of the block whose node (1, 1, 1) is at c111:
// read from the grid, or taken widened already (wide[4 * b + d]).
struct BlockRows {
  const float* c111;
  const V4* wide;
  QV_INLINE V4 row(int b, int d) const { return wide ? wide[4 * b + d] : load_row(c111 + b * ROW + d * LAYER); }
};

// The rows of the last block one evaluation slot of a ray read, widened: the slot's next point
// mostly lies in the same cell. Good during one ray (the grid does not change while it is shot).
struct WideBlock {
  const float* c111 = nullptr;
  V4 rows[16];
  QV_INLINE const V4* of(const float* p) {
    if (p != c111) {
      c111 = p;
#pragma GCC unroll 16
      for (int n = 0; n < 16; ++n) rows[n] = load_row(p + (n / 4) * ROW + (n % 4) * LAYER);
    }
    return rows;
  }
};

// The z stage of the block with K sets of z weights, the four x nodes at once: out[k][b]
// receives the block reduced with *w[k] at (a = 1..4, b + 1).
template <int K>
QV_INLINE void reduce_block(BlockRows blk, const Weights* const (&w)[K], V4* const (&out)[K]) {
#pragma GCC unroll 4
  for (int b = 0; b < 4; ++b) {
    const V4 c1 = blk.row(b, 0), c2 = blk.row(b, 1), c3 = blk.row(b, 2), c4 = blk.row(b, 3);
#pragma GCC unroll 5
    for (int k = 0; k < K; ++k) out[k][b] = sum4(c1, c2, c3, c4, *w[k]);
  }
}
// The y stage: the sums r(1..4) of a plane in the lanes.
QV_INLINE V4 reduce_plane(const V4 (&c)[4], const Weights& w) { return sum4(c[0], c[1], c[2], c[3], w); }

// The x stage of four results at once, from the sums r(1..4) of each (a, b, c, d).
struct XLanes {
  V4 r1, r2, r3, r4, lead;  // lane n: the sums of result n; lead, the highest coefficient
  QV_INLINE XLanes(V4 a, V4 b, V4 c, V4 d) {
    const V4 ab02 = QV_LANES(a, b, 0, 4, 2, 6), ab13 = QV_LANES(a, b, 1, 5, 3, 7);
    const V4 cd02 = QV_LANES(c, d, 0, 4, 2, 6), cd13 = QV_LANES(c, d, 1, 5, 3, 7);
    r1 = QV_LANES(ab02, cd02, 0, 1, 4, 5);
    r2 = QV_LANES(ab13, cd13, 0, 1, 4, 5);
    r3 = QV_LANES(ab02, cd02, 2, 3, 6, 7);
    r4 = QV_LANES(ab13, cd13, 2, 3, 6, 7);
    lead = -r1 + 3.0 * r2 - 3.0 * r3 + r4;
  }
  // BSP1, BSP1X1 and BSP1X2 in each lane.
  QV_INLINE V4 value(V4 tx) const {
    return kept((((lead * tx + (3.0 * r1 - 6.0 * r2 + 3.0 * r3)) * tx + (-3.0 * r1 + 3.0 * r3)) * tx +
                 (r1 + 4.0 * r2 + r3)) * SIXTH);
  }
  QV_INLINE V4 slope(V4 tx) const { return kept(((lead * tx + (2.0 * r1 - 4.0 * r2 + 2.0 * r3)) * tx + (r3 - r1)) * 0.5); }
  QV_INLINE V4 curve(V4 tx) const { return kept(lead * tx + (r1 - 2.0 * r2 + r3)); }
};

// Quotients by the cell sizes (x, y, z, 1): products with their reciprocals where all three
// are exact.
struct Sizes {
  V4 h = {}, rh = {};
  bool exact = false;
  QV_INLINE V4 divide(V4 a) const { return exact ? a * rh : a / h; }
  QV_INLINE F4 divide(F4 a) const { return exact ? a * narrow(rh) : a / narrow(h); }
  // a / h(i) / h(j) lane by lane, for the lanes i and j of each.
  template <int I0, int I1, int I2, int I3, int J0, int J1, int J2, int J3>
  QV_INLINE V4 divide2(V4 a) const {
    if (exact) return a * QV_LANES(rh, rh, I0, I1, I2, I3) * QV_LANES(rh, rh, J0, J1, J2, J3);
    return a / QV_LANES(h, h, I0, I1, I2, I3) / QV_LANES(h, h, J0, J1, J2, J3);
  }
};

// The cells of the last evaluations on this thread, one per evaluation slot (the integrator
// evaluates its midpoints in slot 0 and its end points in slot 1). The next point of a slot
// mostly lies in the same cell: the work that depends on the cell starts from this guess, and
// only a point in another cell waits for its own cell.
struct CellGuess {
  int ip, jp, kp;
};
inline thread_local CellGuess last_cell[2] = {};

// u = 1 / w^2 and its first and second derivatives: grad in the lanes x, y, z (then 0), and
// the columns of the second derivatives, hess[0] = (uxx, uxy, uxz, 0), hess[1] = (uxy, uyy,
// uyz, 0), hess[2] = (uxz, uyz, uzz, 0). Every lane holds a float's value.
struct Field {
  float u = 0.0f;
  V4 grad = {}, hess[3] = {};
};

// One evaluation in progress, in stages, so that two independent evaluations can be
// interleaved.
struct Evaluation {
  const float* c111;  // node (1, 1, 1) of the block
  const V4* wide = nullptr;  // its rows widened, when at hand
  Sizes h;
  F2 tyzf;            // ty, tz
  V2 tyz;
  V4 tx = {};
  V2 wv[4], ws[4];    // value and slope weights: of ty in lane 0, of tz in lane 1
  Weights wy, wyd;    // value and slope weights of ty
  Weights wz[2];      // value and slope weights of tz
  V4 c[2][4];         // the block reduced along z with wz[0] and wz[1]
  V2 wc[4];           // curvature weights
  Weights wzc;        // curvature weights of tz
  V4 cc[4];           // the block reduced along z with wzc
  V4 val, slo, dw;    // first x stage (BSP3, BSP3T1, BSP3V1, BSP3TV; BSP3S1, BSP3ST, BSP3SV) and dw
  float w, g2;

  // The cell and the fractions of the point p (x, y, z, 0 in lanes, float values); 0, or the
  // code of the first axis that leaves the evaluation region.
  QV_INLINE int locate(int iphs, V4 p, int slot) {
    const UMOD3D_t& g = UMOD3D;
    int ip, jp, kp;
    cell_of(p, ip, jp, kp);
    if (ip <= 0) return ip < 0 ? 108 : 109;
    if (jp <= 0) return jp < 0 ? 110 : 111;
    if (kp <= 0) return kp < 0 ? 112 : 113;
    // The guess is compared through an opaque copy: the compiler cannot then replace the
    // guessed cell by the one looked up, and the loads below do not wait for the lookup.
    CellGuess cell = last_cell[slot], seen = cell;
    asm("" : "+r"(seen.ip), "+r"(seen.jp), "+r"(seen.kp));
    if (ip != seen.ip || jp != seen.jp || kp != seen.kp) last_cell[slot] = cell = {ip, jp, kp};
    const RtCell &cx = RTCELLS.x(cell.ip), &cy = RTCELLS.y(cell.jp), &cz = RTCELLS.z(cell.kp);
    // Reciprocals lie between 2^-127 and 2^127: their product is 0 only when one of them is.
    h = {V4{cx.h, cy.h, cz.h, 1.0}, V4{cx.rh, cy.rh, cz.rh, 1.0}, cx.rh * cy.rh * cz.rh != 0.0};
    const F4 tf = narrow(h.divide(p - V4{cx.x0, cy.x0, cz.x0, 0.0}));
    tyzf = F2{tf[1], tf[2]};
    tyz = widen(tyzf);
    tx = V4{tf[0], tf[0], tf[0], tf[0]};
    c111 = &g.uu(cell.ip - 1, cell.jp - 1, (iphs == 1 ? g.nzu : 0) + cell.kp - 1);
    return 0;
  }
  QV_INLINE void weigh() {
    const F2 tyz2f = tyzf * tyzf;
    const V2 tyz2 = widen(tyz2f);
    value_weights(tyz, tyz2, widen(tyz2f * tyzf), wv);
    slope_weights(tyz, tyz2, ws);
    wy = weights<0>(wv);
    wyd = weights<0>(ws);
    wz[0] = weights<1>(wv);
    wz[1] = weights<1>(ws);
  }
  QV_INLINE void reduce() { reduce_block<2>({c111, wide}, {&wz[0], &wz[1]}, {c[0], c[1]}); }
  // u, and from ider 1 on the gradient, from 2 on the second derivatives (reduced: cc holds
  // the block reduced with wzc).
  QV_INLINE void first(int ider, Field& f, bool reduced = false) {
    const V4 r = reduce_plane(c[0], wy), rt = reduce_plane(c[0], wyd), rv = reduce_plane(c[1], wy);
    // BSP3TV (lane 3) only for the second derivatives.
    const XLanes x(r, rt, rv, ider == 2 ? reduce_plane(c[1], wyd) : r);
    val = x.value(tx);
    w = float(val[0]);
    f.u = float(1.0 / (double(w) * w));
    if (ider == 0) return;
    slo = x.slope(tx);
    g2 = 2.0f * (f.u / w);
    const F4 dwf = h.divide(narrow(QV_LANES(slo, val, 0, 5, 6, 7)));  // dwx, dwy, dwz, -
    dw = widen(dwf);
    f.grad = QV_LANES(widen(-g2 * dwf), V4{}, 0, 1, 2, 4);
    if (ider == 1) return;
    second(f, x.curve(tx)[0], reduced);
  }
  // The curvature weights, and the block reduced along z with those of tz.
  QV_INLINE void weigh_curvature() {
    curve_weights(tyz, tyzf, wc);
    wzc = weights<1>(wc);
  }
  // The second derivatives; s2 is BSP3S2. reduced: cc holds the block reduced with wzc.
  QV_INLINE void second(Field& f, double s2, bool reduced) {
    if (!reduced) {
      weigh_curvature();
      // The block again (read again rather than kept aside).
      const float* again = c111;
      asm("" : "+r"(again));
      reduce_block<1>({again, wide}, {&wzc}, {cc});
    }
    // BSP3T2 and BSP3V2.
    const V4 tv2 = XLanes(reduce_plane(c[0], weights<0>(wc)), reduce_plane(cc, wy), V4{}, V4{}).value(tx);
    const double g3 = 3.0f / w;
    // dwxx, dwyy, dwzz, dwxy; dwxz, dwyz, each divided by its two cell sizes in turn.
    const V4 d2 = kept(h.divide2<0, 1, 2, 0, 0, 1, 2, 1>(V4{s2, tv2[0], tv2[1], slo[1]}));
    const V4 d2m = kept(h.divide2<0, 1, 3, 3, 2, 2, 3, 3>(V4{slo[2], val[3], 0.0, 0.0}));
    const V4 a = kept(double(g2) * (QV_LANES(dw, dw, 0, 1, 2, 0) * QV_LANES(dw, dw, 0, 1, 2, 1) * g3 - d2));
    const V4 m = kept(double(g2) * (QV_LANES(dw, dw, 0, 1, 3, 3) * QV_LANES(dw, dw, 2, 2, 3, 3) * g3 - d2m));
    // a: uxx, uyy, uzz, uxy; m: uxz, uyz.
    f.hess[0] = V4{a[0], a[3], m[0], 0.0};
    f.hess[1] = V4{a[3], a[1], m[1], 0.0};
    f.hess[2] = V4{m[0], m[1], a[2], 0.0};
  }
};

// VITEST into f: 0, or the code of the first axis that leaves the evaluation region (f then
// untouched); ider 0 sets u, 1 also grad, 2 also hess.
QV_INLINE int evaluate(int iphs, V4 p, int ider, Field& f, int slot = 0) {
  Evaluation e;
  if (const int ier = e.locate(iphs, p, slot)) return ier;
  e.weigh();
  e.reduce();
  e.first(ider, f);
  return 0;
}

// Two evaluations side by side: the gradient at a (ider 1, into fa) and everything at b
// (ider 2, into fb), each code as evaluate returns it. When a fails, b is not evaluated.
// blocks: the widened blocks of slot 0 (a) and slot 1 (b) of this ray.
QV_INLINE void evaluate_pair(int iphs, V4 a, Field& fa, int& iera, V4 b, Field& fb, int& ierb,
                             WideBlock (&blocks)[2]) {
  Evaluation ea, eb;
  iera = ea.locate(iphs, a, 0);
  if (iera != 0) return;
  ea.wide = blocks[0].of(ea.c111);
  ierb = eb.locate(iphs, b, 1);
  if (ierb != 0) {
    ea.weigh();
    ea.reduce();
    ea.first(1, fa);
    return;
  }
  ea.weigh();
  eb.weigh();
  // Both points mostly lie in one cell: its block is then read once for both.
  const bool shared = ea.c111 == eb.c111;
  eb.wide = shared ? ea.wide : blocks[1].of(eb.c111);
  if (shared) {
    eb.weigh_curvature();
    reduce_block<5>({ea.c111, ea.wide}, {&ea.wz[0], &ea.wz[1], &eb.wz[0], &eb.wz[1], &eb.wzc},
                    {ea.c[0], ea.c[1], eb.c[0], eb.c[1], eb.cc});
  } else {
    ea.reduce();
    eb.reduce();
  }
  ea.first(1, fa);
  eb.first(2, fb, shared);
}

}  // namespace spline_lanes

// VITEST into a Field: spline_lanes::evaluate where the velocity lookup runs on AVX2 or more,
// the members of the family composed one by one on any other processor.
int spline_field(int iphs, float x, float y, float z, int ider, spline_lanes::Field& f);
#pragma GCC diagnostic pop
