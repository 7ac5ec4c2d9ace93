// The ray-shooting spline grid of squared slowness and its lookup maps.
#pragma once
#include <bit>
#include <cstdint>

#include "shared/records.h"

// Nodes of the ray-shooting grid and their velocities. Layers 1..nzu of uu hold the
// first velocity set, nzu+1..2*nzu the second.
struct UMOD3D_t {
  int nxu, nyu, nzu;
  Table<float, MAXRTX> xu;
  Table<float, MAXRTY> yu;
  Table<float, MAXRTZ> zu;
  Table<float, MAXRTX, MAXRTY, 2 * MAXRTZ> uu;
};

// Frame of the grid: every shooting ray must stay inside it.
struct CADRE_t {
  float xfmin, xfmax, yfmin, yfmax, zfmin, zfmax;
};

// Position lookup maps of the grid: step i along an axis covers i*bld - xofrt .. + bld.
struct RTLOCATE_t {
  float xofrt, yofrt, zofrt;
  Table<int, MAXMAP> ixlocrt;
  Table<int, MAXMAP> iylocrt;
  Table<int, MAXMAP> izlocrt;
};

// One cell of an axis of the grid as the spline evaluation uses it: its lower node x0, its
// size h = x0 of the next cell - x0 (rounded), and 1 / h when that is exact (h a power of
// two), else 0.
struct RtCell {
  double x0, h, rh;
};
// The cells of the three axes (rebuilt with the grid) and the reciprocal of the map step
// (taken with the maps, of the step bld).
struct RTCELLS_t {
  Table<RtCell, MAXRTX> x;
  Table<RtCell, MAXRTY> y;
  Table<RtCell, MAXRTZ> z;
  float bld;
  double rbld;
};

extern UMOD3D_t UMOD3D;
extern CADRE_t CADRE;
extern RTLOCATE_t RTLOCATE;
extern RTCELLS_t RTCELLS;

// Build the spline grid from the current velocity model.
void BLDRTGRD();
// Lay the lookup maps of the spline grid (once per run).
void BLDMAPRT();
// 1 / v when v is a power of two whose reciprocal is a normal number, else 0: a quotient by
// such a v is the product with 1 / v, to the bit.
[[gnu::always_inline]] inline double exact_reciprocal(float v) {
  const std::uint32_t b = std::bit_cast<std::uint32_t>(v), e = (b >> 23) & 0xFFu;
  if ((b & 0x7FFFFFu) != 0 || e == 0 || e == 0xFFu) return 0.0;
  return std::bit_cast<double>((std::uint64_t(b >> 31) << 63) | (std::uint64_t(1150 - e) << 52));
}

namespace shooting_grid_detail {
// The cell whose block serves cell c of an axis of nn nodes: the block of a cell reaches one
// node below and two above it, and a map step that holds several nodes (spacing below bld)
// can name a cell too close to an end.
[[gnu::always_inline]] inline int block_cell(int c, int nn) { return c < 2 ? 2 : (c > nn - 2 ? nn - 2 : c); }
// exact_reciprocal(bld), taken with the maps when they were laid with this bld.
[[gnu::always_inline]] inline double map_reciprocal(float bld) {
  return RTCELLS.bld == bld ? RTCELLS.rbld : exact_reciprocal(bld);
}

// Cell along one axis: 0 above the evaluation region (or not a number), -1 below it. rbld is
// exact_reciprocal(bld).
template <int N>
[[gnu::always_inline]] inline int axis_cell(float x, const Table<float, N>& pos, int nn, float of, float bld,
                                            double rbld, const Table<int, MAXMAP>& loc) {
  if (nn < 3 || !(x <= pos(nn - 2))) return 0;
  if (x < pos(3)) return -1;
  const float s = float(rbld != 0.0 ? (double(x) + of) * rbld : (double(x) + of) / bld);
  if (!(s >= 1.0f && s < float(MAXMAP + 1))) return 0;
  const int c = loc(int(s));
  return c == 0 ? 0 : block_cell(c, nn);
}
}  // namespace shooting_grid_detail

// Cell of a point: -1 below the evaluation region along an axis, 0 above it.
[[gnu::always_inline]] inline void INTMAPRT(float x, float y, float z, int& ip, int& jp, int& kp) {
  using shooting_grid_detail::axis_cell;
  const UMOD3D_t& g = UMOD3D;
  const RTLOCATE_t& r = RTLOCATE;
  const float bld = VMOD3D.bld;
  const double rbld = shooting_grid_detail::map_reciprocal(bld);
  ip = axis_cell(x, g.xu, g.nxu, r.xofrt, bld, rbld, r.ixlocrt);
  jp = axis_cell(y, g.yu, g.nyu, r.yofrt, bld, rbld, r.iylocrt);
  kp = axis_cell(z, g.zu, g.nzu, r.zofrt, bld, rbld, r.izlocrt);
}
