#include "model/batched_lookup.h"

#include "model/model_snapshot.h"
#include "model/velocity_grid.h"

LOOKUP_t LOOKUP;

namespace {
const bool registered = register_zero<LOOKUP>();

// Steps of one axis from its map: a step names node ip, interpolated towards ip + 1, or
// towards ip - 1 on the last node, as VEL3 does.
void axis_steps(const Table<float, MAXNODE>& grid, int nn, const Table<int, MAXMAP>& loc, int stride, AxisSteps& a) {
  a.s[0] = MapStep{};
  a.p[0] = StepPositions{};
  a.od[0] = 0;
  for (int i = 1; i <= MAXMAP; ++i) {
    const int ip = loc(i);
    MapStep& e = a.s[i];
    if (ip == 0) {
      e = MapStep{};
      a.p[i] = StepPositions{};
      a.od[i] = 0;
      continue;
    }
    const int ip2 = ip + 1 <= nn ? ip + 1 : ip - 1;
    e.g = grid(ip);
    // A one-node axis has no interval: such a grid gives no value (as before the tables).
    if (ip2 >= 1)
      e.h = ip + 1 <= nn ? double(grid(ip + 1)) - grid(ip) : double(grid(ip)) - grid(ip - 1);
    else
      e.h = 0.0;
    e.o = 1 + (ip - 1) * stride;
    e.d = (ip2 - ip) * stride;
    e.node = ip;
    e.node2 = ip2;
    a.p[i] = StepPositions{grid(ip), ip2 >= 1 ? grid(ip2) : grid(ip)};
    a.od[i] = 2 * e.o + (ip2 > ip || ip2 < 1 ? 1 : 0);  // never a read before vel(1, 1, 1)
  }
}

LookupIsa best_isa() {
  if (lookup_isa_supported(LookupIsa::avx512)) return LookupIsa::avx512;
  if (lookup_isa_supported(LookupIsa::avx2)) return LookupIsa::avx2;
  return LookupIsa::scalar;
}
LookupIsa chosen = best_isa();
}  // namespace

void build_step_tables() {
  const VMOD3D_t& m = VMOD3D;
  constexpr int row = MAXNODE, layer = MAXNODE * MAXNODE;
  axis_steps(m.xgrid, m.nx, LOCATE.ixloc, 1, LOOKUP.x);
  axis_steps(m.ygrid, m.ny, LOCATE.iyloc, row, LOOKUP.y);
  axis_steps(m.zgrid, m.nz, LOCATE.izloc, layer, LOOKUP.z);
  model_changed();
}

bool lookup_isa_supported(LookupIsa isa) {
  __builtin_cpu_init();  // the choice is made while static objects are built
  switch (isa) {
    case LookupIsa::scalar:
      return true;
    case LookupIsa::avx2:
      return __builtin_cpu_supports("avx2");
    case LookupIsa::avx512:
      return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512dq") &&
             __builtin_cpu_supports("avx512vl");
  }
  return false;
}

LookupIsa lookup_isa() { return chosen; }

bool set_lookup_isa(LookupIsa isa) {
  if (!lookup_isa_supported(isa)) return false;
  chosen = isa;
  return true;
}

// The scalar kernel: the per-point arithmetic every vector kernel repeats lane by lane.
bool lookup_scalar(const BatchArgs& a) {
  for (int n = 0; n < a.n; ++n) {
    const MapStep& sx = LOOKUP.x.s[map_step(a.x[n], a.xof, a.bld)];
    const MapStep& sy = LOOKUP.y.s[map_step(a.y[n], a.yof, a.bld)];
    const MapStep& sz = LOOKUP.z.s[map_step(a.z[n], a.zof, a.bld)];
    if (sx.o == 0 || sy.o == 0 || sz.o == 0) return false;
    const float fx = float((double(a.x[n]) - sx.g) / sx.h);
    const float fy = float((double(a.y[n]) - sy.g) / sy.h);
    const float fz = float((double(a.z[n]) - sz.g) / sz.h);
    const double gx = 1.0 - fx, gy = 1.0 - fy, gz = 1.0 - fz;
    const float w0 = float(gx * gy * gz), w1 = float(double(fx) * gy * gz);
    const float w2 = float(gx * fy * gz), w3 = float(double(fx) * fy * gz);
    const float w4 = float(gx * gy * fz), w5 = float(double(fx) * gy * fz);
    const float w6 = float(gx * fy * fz), w7 = float(double(fx) * fy * fz);
    if (a.w) {
      const float w[8] = {w0, w1, w2, w3, w4, w5, w6, w7};
      for (int c = 0; c < 8; ++c) a.w[c * MAXBATCH + n] = w[c];
    }
    const int dx = sx.d, dy = sy.d, dz = sz.d;
    auto value = [&](int layer) {
      const float* b = a.vel + (sx.o + sy.o + sz.o - 3 + layer);
      return float(double(w0) * b[0] + double(w1) * b[dx] + double(w2) * b[dy] + double(w3) * b[dx + dy] +
                   double(w4) * b[dz] + double(w5) * b[dx + dz] + double(w6) * b[dy + dz] + double(w7) * b[dx + dy + dz]);
    };
    a.v[n] = value(a.layer);
    if (a.v2) a.v2[n] = value(a.layer2);
  }
  return true;
}

namespace {
void lookup_batch(int iphs, int n, LookupPoints& p, float* v, float* weights, float* v2) {
  if (n <= 0) return;
  const VMOD3D_t& m = VMOD3D;
  const int padded = (n + LOOKUP_LANES - 1) / LOOKUP_LANES * LOOKUP_LANES;
  for (int k = n; k < padded; ++k) {
    p.x[k] = p.x[n - 1];
    p.y[k] = p.y[n - 1];
    p.z[k] = p.z[n - 1];
  }
  const int second = m.nz * MAXNODE * MAXNODE;
  const BatchArgs a{p.x, p.y, p.z, v, weights, padded, iphs == 1 ? second : 0, v2, second,
                    LOCATE.xof, LOCATE.yof, LOCATE.zof, m.bld, m.vel.data()};
  bool whole;
  switch (chosen) {
    case LookupIsa::avx512: whole = lookup_avx512(a); break;
    case LookupIsa::avx2: whole = lookup_avx2(a); break;
    default: whole = lookup_scalar(a); break;
  }
  const LOOKUP_COUNT_t counted = LOOKUP_COUNT;
  // A point off the map: the point-by-point lookup meets it and stops the run exactly as
  // VEL3 does. Otherwise WEIGHT is left as the last point leaves it.
  const int from = whole ? n - 1 : 0;
  for (int k = from; k < n; ++k) {
    if (v2)
      VEL3(1, p.x[k], p.y[k], p.z[k], v2[k]);
    VEL3(iphs, p.x[k], p.y[k], p.z[k], v[k]);
  }
  LOOKUP_COUNT = {counted.values + (v2 ? 2 : 1) * n, counted.cells + n};
}
}  // namespace

void VEL3N(int iphs, int n, LookupPoints& p, float* v, float* weights) { lookup_batch(iphs, n, p, v, weights, nullptr); }

void VEL3N2(int iphs, int n, LookupPoints& p, float* v, float* v2) { lookup_batch(iphs, n, p, v, nullptr, v2); }
