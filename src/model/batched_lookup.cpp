#include "model/batched_lookup.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/model_snapshot.h"
#include "model/velocity_grid.h"

LOOKUP_t LOOKUP;
CORNERS_t CORNERS;

namespace {
const bool registered = register_zero<LOOKUP>();

// Steps of one axis from its map: a step names node ip, interpolated towards ip + 1, or
// towards ip - 1 on the last node, as VEL3 does.
void axis_steps(const Table<float, MAXNODE>& grid, int nn, const Table<int, MAXMAP>& loc, int stride, AxisSteps& a) {
  a.s[0] = MapStep{};
  a.p[0] = StepPositions{};
  a.od[0] = 0;
  a.e[0] = StepEntry{0.0f, 0.0f, 0.0f, -1};
  for (int i = 1; i <= MAXMAP; ++i) {
    const int ip = loc(i);
    MapStep& e = a.s[i];
    if (ip == 0) {
      e = MapStep{};
      a.p[i] = StepPositions{};
      a.od[i] = 0;
      a.e[i] = a.e[0];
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
    const bool up = ip2 > ip || ip2 < 1;
    a.p[i] = StepPositions{grid(ip), ip2 >= 1 ? grid(ip2) : grid(ip)};
    a.od[i] = 2 * e.o + (up ? 1 : 0);  // never a read before vel(1, 1, 1)
    a.e[i] = StepEntry{a.p[i].g, up ? a.p[i].g : a.p[i].gn, up ? a.p[i].gn : a.p[i].g, e.o - 1};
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

namespace {
// The eight corners of the cell of node (i, j, k) of set `set` (0 first, 1 second) as the
// grid stands, and their place in the corner table.
float* cell_corners(int set, int i, int j, int k, float (&c)[8]) {
  const VMOD3D_t& m = VMOD3D;
  // The neighbour of node i of n along an axis (the node itself on a one-node axis, where
  // no value comes out).
  auto next = [](int i, int n) { return i + 1 <= n ? i + 1 : (i > 1 ? i - 1 : i); };
  const int kk = k + set * m.nz, kk2 = next(k, m.nz) + set * m.nz, i2 = next(i, m.nx), j2 = next(j, m.ny);
  const float corner[8] = {m.vel(i, j, kk),  m.vel(i2, j, kk),  m.vel(i, j2, kk),  m.vel(i2, j2, kk),
                           m.vel(i, j, kk2), m.vel(i2, j, kk2), m.vel(i, j2, kk2), m.vel(i2, j2, kk2)};
  for (int n = 0; n < 8; ++n) c[n] = corner[n];
  return CORNERS.v + 8 * Table<float, MAXNODE, MAXNODE, MAXLAY>::offset(i, j, kk);
}

#if QV_BOUNDS_CHECK
// Checked builds: the corners a batch read from the table are those of the grid as it
// stands, else the grid changed without a new generation.
void check_corners(int n, const LookupPoints& p, bool first, bool second) {
  const VMOD3D_t& m = VMOD3D;
  for (int k = 0; k < n; ++k) {
    const int i = LOOKUP.x.s[map_step(p.x[k], LOCATE.xof, m.bld)].node, j = LOOKUP.y.s[map_step(p.y[k], LOCATE.yof, m.bld)].node,
              l = LOOKUP.z.s[map_step(p.z[k], LOCATE.zof, m.bld)].node;
    for (int set = 0; set < 2; ++set) {
      if (!(set == 0 ? first : second)) continue;
      float c[8];
      const float* t = cell_corners(set, i, j, l, c);
      if (std::memcmp(c, t, sizeof c) != 0) {
        std::fprintf(stderr, "velocity grid changed without model_changed(): the corner table is stale\n");
        std::abort();
      }
    }
  }
}
#endif
}  // namespace

void build_corner_table() {
  const VMOD3D_t& m = VMOD3D;
  if (m.nx < 1 || m.nx > MAXNODE || m.ny < 1 || m.ny > MAXNODE || m.nz < 1 || 2 * m.nz > MAXLAY) return;
  for (int set = 0; set < 2; ++set)
    for (int k = 1; k <= m.nz; ++k)
      for (int j = 1; j <= m.ny; ++j)
        for (int i = 1; i <= m.nx; ++i) {
          float c[8];
          float* t = cell_corners(set, i, j, k, c);
          for (int n = 0; n < 8; ++n) t[n] = c[n];
        }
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
    float w[8];
    step_weights(a.x[n], a.y[n], a.z[n], sx, sy, sz, w);
    if (a.w)
      for (int c = 0; c < 8; ++c) a.w[c * MAXBATCH + n] = w[c];
    const int dx = sx.d, dy = sy.d, dz = sz.d;
    auto value = [&](int layer) {
      const float* b = a.vel + (sx.o + sy.o + sz.o - 3 + layer);
      return float(double(w[0]) * b[0] + double(w[1]) * b[dx] + double(w[2]) * b[dy] + double(w[3]) * b[dx + dy] +
                   double(w[4]) * b[dz] + double(w[5]) * b[dx + dz] + double(w[6]) * b[dy + dz] +
                   double(w[7]) * b[dx + dy + dz]);
    };
    a.v[n] = value(a.layer);
    if (a.v2) a.v2[n] = value(a.layer2);
  }
  return true;
}

void lookup_weight(int iphs, float x, float y, float z) {
  const float bld = VMOD3D.bld;
  const MapStep& sx = LOOKUP.x.s[map_step(x, LOCATE.xof, bld)];
  const MapStep& sy = LOOKUP.y.s[map_step(y, LOCATE.yof, bld)];
  const MapStep& sz = LOOKUP.z.s[map_step(z, LOCATE.zof, bld)];
  float w[8];
  step_weights(x, y, z, sx, sy, sz, w);
  WEIGHT_t& wt = WEIGHT;
  for (int c = 0; c < 8; ++c) wt.wv(c + 1) = w[c];
  wt.ip = sx.node;
  wt.jp = sy.node;
  wt.kpg = sz.node;
  wt.kp = iphs == 1 ? sz.node + VMOD3D.nz : sz.node;
}

namespace {

void lookup_batch(int iphs, int n, LookupPoints& p, float* v, float* weights, float* v2) {
  if (n <= 0) return;
  const VMOD3D_t& m = VMOD3D;
  const int lanes = chosen == LookupIsa::avx512 ? 8 : chosen == LookupIsa::avx2 ? 4 : 1;
  const int padded = (n + lanes - 1) / lanes * lanes;
  // The AVX2 kernel takes the map steps of eight points at a time.
  const int filled = chosen == LookupIsa::avx2 ? (n + 7) / 8 * 8 : padded;
  for (int k = n; k < filled; ++k) {
    p.x[k] = p.x[n - 1];
    p.y[k] = p.y[n - 1];
    p.z[k] = p.z[n - 1];
  }
  const int second = m.nz * MAXNODE * MAXNODE;
  const BatchArgs a{p.x, p.y, p.z, v, weights, padded, iphs == 1 ? second : 0, v2, second,
                    LOCATE.xof, LOCATE.yof, LOCATE.zof, m.bld, m.vel.data(), CORNERS.v};
  bool whole;
  switch (chosen) {
    case LookupIsa::avx512: whole = lookup_avx512(a); break;
    case LookupIsa::avx2: whole = lookup_avx2(a); break;
    default: whole = lookup_scalar(a); break;
  }
  const LOOKUP_COUNT_t counted = LOOKUP_COUNT;
#if QV_BOUNDS_CHECK
  if (whole && chosen == LookupIsa::avx2) check_corners(n, p, iphs != 1, iphs == 1 || v2 != nullptr);
#endif
  if (whole) {
    lookup_weight(iphs, p.x[n - 1], p.y[n - 1], p.z[n - 1]);
  } else {
    // A point off the map: the point-by-point lookup meets it and stops the run exactly
    // as VEL3 does.
    for (int k = 0; k < n; ++k) {
      if (v2) VEL3(1, p.x[k], p.y[k], p.z[k], v2[k]);
      VEL3(iphs, p.x[k], p.y[k], p.z[k], v[k]);
    }
  }
  LOOKUP_COUNT = {counted.values + (v2 ? 2 : 1) * n, counted.cells + n};
}
}  // namespace

void VEL3N(int iphs, int n, LookupPoints& p, float* v, float* weights) { lookup_batch(iphs, n, p, v, weights, nullptr); }

void VEL3N2(int iphs, int n, LookupPoints& p, float* v, float* v2) { lookup_batch(iphs, n, p, v, nullptr, v2); }
