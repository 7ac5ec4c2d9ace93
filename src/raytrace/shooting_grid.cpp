/*
 * Lays evenly spaced nodes over the velocity model, fills them through VEL3 for each velocity set
 * in use, and builds maps that turn a position into a node interval without a search. BLDRTGRD
 * must run before BLDMAPRT, because the maps are read off the node positions it leaves in UMOD3D.
 * Both compare their sizes with the fixed tables before filling them and stop the run when
 * something does not fit.
 */
#include "raytrace/shooting_grid.h"

#include <climits>
#include <cstring>

#include "model/velocity_grid.h"
#include "shared/stop.h"
#include "shared/textio.h"

UMOD3D_t UMOD3D;
CADRE_t CADRE;
RTLOCATE_t RTLOCATE;
RTCELLS_t RTCELLS;

namespace {
const bool registered = register_zero<UMOD3D, CADRE, RTLOCATE, RTCELLS>();

// A quotient rounded to single precision and truncated toward zero; a value that is not
// finite or does not fit an integer counts as far too large.
int trunc_count(double q) {
  const float f = float(q);
  // Negated so that a NaN, which fails both comparisons, lands here too. INT_MAX / 4 leaves the
  // callers room to add 1 without overflow.
  if (!(f > -1.0e9f && f < 1.0e9f)) return INT_MAX / 4;
  return int(f);
}

// The four records of a grid that does not fit the node tables, to one file.
void too_large(const char* file, int required) {
  write_free(file, "size of squared slowness array uu too large");
  write_free(file, "maxparuu = ", int(MAXUU));
  write_free(file, "required size = ", required);
  write_free(file, "program stops in subroutine bldrtgrd");
}

// Map of one axis: the node interval holding the start of every step, 0 beyond the axis.
template <int N>
void fill_axis(const Table<float, N>& pos, int nn, float of, float bld, int nsteps, Table<int, MAXMAP>& loc) {
  // The interval only moves forward, as step starts and nodes both ascend. With nodes 0, 2, 4 and
  // bld 1, of is 1: steps 1 and 2 start at 0 and 1 in interval 1, step 3 starts at 2 in interval
  // 2.
  int c = 1;
  for (int i = 1; i <= nsteps; ++i) {
    const float p = float(double(i) * bld - of);
    while (c < nn && pos(c + 1) <= p) ++c;
    loc(i) = c;
  }
  // Clears the tail so that a lookup past the last step reads 0, which axis_cell returns as
  // outside.
  for (int i = (nsteps < 0 ? 0 : nsteps) + 1; i <= MAXMAP; ++i) loc(i) = 0;
}

// The cells 1..n-1 of an axis with nodes pos(1..n).
template <int N>
void fill_cells(const Table<float, N>& pos, int n, Table<RtCell, N>& cells) {
  for (int c = 1; c < n; ++c) {
    const float h = float(double(pos(c + 1)) - pos(c));
    // The reciprocal is taken of the rounded h that is stored: 0.5 for a spacing of 2, but 0 for
    // 3, which has no exact one.
    cells(c) = {pos(c), h, exact_reciprocal(h)};
  }
}
}  // namespace

void BLDRTGRD() {
  UMOD3D_t& g = UMOD3D;
  const VMOD3D_t& m = VMOD3D;
  const int ides = RAYDE.ides;
  if (ides >= 2) write_free("rkplog.txt", " in routine bldrtgrd");
  const float dx = RTBLD.dxrt, dy = RTBLD.dyrt, dz = RTBLD.dzrt;
  if (ides >= 1) {
    write_free("rkplog.txt", "raytracing grid sampling:");
    write_free("rkplog.txt", " dx, dy, dz");
    write("rkplog.txt", "(3F6.2)", dx, dy, dz);
  }
  // Truncation can end the axis short of the last model plane: a span of 31 with dz 4 gives 8
  // nodes, the last 28 above the first.
  g.nzu = trunc_count((double(m.zgrid(m.nz)) - m.zgrid(1)) / dz) + 1;
  // Too many layers: retry with the axis ending two spacings past the last but one model plane.
  if (g.nzu > MAXRTZ) g.nzu = trunc_count((double(m.zgrid(m.nz - 1)) + 2.0 * dz - m.zgrid(1)) / dz) + 1;
  g.nxu = trunc_count(((double(m.xgrid(m.nx - 1)) + 2.0 * dx) - (double(m.xgrid(2)) - 2.0 * dx)) / dx) + 1;
  g.nyu = trunc_count(((double(m.ygrid(m.ny - 1)) + 2.0 * dy) - (double(m.ygrid(2)) - 2.0 * dy)) / dy) + 1;
  // In double: counts from very small spacings overflow any integer product.
  const double required = double(g.nxu) * g.nyu * g.nzu * CONTRL.iuses;
  if (required > double(MAXUU) || g.nxu > MAXRTX || g.nyu > MAXRTY || g.nzu > MAXRTZ) {
    const int req = required > double(INT_MAX) ? INT_MAX : int(required);
    too_large("rkplog.txt", req);
    too_large("output.txt", req);
    STOP("the ray-shooting grid exceeds its capacity");
  }
  if (ides >= 1) {
    write_free("rkplog.txt", " uu-grid dimensions:");
    write_free("rkplog.txt", " nxu, nyu, nzu ");
    write("rkplog.txt", "(3I4)", g.nxu, g.nyu, g.nzu);
  }
  // Two spacings of margin put node 3 on the second model plane, where axis_cell begins to accept
  // points.
  g.xu(1) = float(double(m.xgrid(2)) - 2.0 * dx);
  for (int i = 2; i <= g.nxu; ++i) g.xu(i) = float(double(g.xu(i - 1)) + dx);
  g.yu(1) = float(double(m.ygrid(2)) - 2.0 * dy);
  for (int j = 2; j <= g.nyu; ++j) g.yu(j) = float(double(g.yu(j - 1)) + dy);
  g.zu(1) = m.zgrid(1);
  for (int k = 2; k <= g.nzu; ++k) g.zu(k) = float(double(g.zu(k - 1)) + dz);
  // The frame comes from the summed node positions, so it matches the nodes actually laid.
  CADRE = {g.xu(1), g.xu(g.nxu), g.yu(1), g.yu(g.nyu), g.zu(1), g.zu(g.nzu)};
  fill_cells(g.xu, g.nxu, RTCELLS.x);
  fill_cells(g.yu, g.nyu, RTCELLS.y);
  fill_cells(g.zu, g.nzu, RTCELLS.z);
  if (ides >= 1) {
    write_free("rkplog.txt", "xfmin, xfmax: ", CADRE.xfmin, CADRE.xfmax);
    write_free("rkplog.txt", "yfmin, yfmax: ", CADRE.yfmin, CADRE.yfmax);
    write_free("rkplog.txt", "zfmin, zfmax: ", CADRE.zfmin, CADRE.zfmax);
  }
  // Set t is offset by (t - 1) * nzu layers: with nzu 20, layer 3 of the second set is 23.
  for (int t = 1; t <= CONTRL.iuses; ++t)
    for (int k = 1; k <= g.nzu; ++k)
      for (int j = 1; j <= g.nyu; ++j)
        for (int i = 1; i <= g.nxu; ++i) VEL3(t - 1, g.xu(i), g.yu(j), g.zu(k), g.uu(i, j, (t - 1) * g.nzu + k));
}

void BLDMAPRT() {
  const UMOD3D_t& g = UMOD3D;
  RTLOCATE_t& r = RTLOCATE;
  const float bld = VMOD3D.bld;
  write("rkplog.txt", "(\" subroutine bldmaprt\")");
  r.xofrt = float(double(bld) - g.xu(1));
  r.yofrt = float(double(bld) - g.yu(1));
  r.zofrt = float(double(bld) - g.zu(1));
  // The offset makes step 1 start at the first node: nodes from 0 to 10 with bld 2 need (2 + 10) /
  // 2 = 6 steps.
  const int nxs = trunc_count((double(r.xofrt) + g.xu(g.nxu)) / bld);
  const int nys = trunc_count((double(r.yofrt) + g.yu(g.nyu)) / bld);
  const int nzs = trunc_count((double(r.zofrt) + g.zu(g.nzu)) / bld);
  write("rkplog.txt", "(\" array sizes: \", 3I5)", nxs, nys, nzs);
  if (nxs > MAXMAP || nys > MAXMAP || nzs > MAXMAP) {
    write("output.txt",
          "(\" ***** error in array size in common/rtlocate/\", /, \" maximum map dimensions (km)=\", /,"
          " \" x=\", I5, \" y=\", I5, \" z=\", I5)",
          MAXMAP, MAXMAP, MAXMAP);
    write("output.txt", "(\" Actual map size (km): \", /, \" x=\", I5, \" y=\", I5, \" z=\", I5)", nxs, nys, nzs);
    STOP("the ray-shooting lookup maps exceed their capacity");
  }
  fill_axis(g.xu, g.nxu, r.xofrt, bld, nxs, r.ixlocrt);
  fill_axis(g.yu, g.nyu, r.yofrt, bld, nys, r.iylocrt);
  fill_axis(g.zu, g.nzu, r.zofrt, bld, nzs, r.izlocrt);
  // Kept beside its reciprocal so that map_reciprocal can tell whether the stored value fits the
  // step in use.
  RTCELLS.bld = bld;
  RTCELLS.rbld = exact_reciprocal(bld);
}
