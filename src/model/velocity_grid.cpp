#include "model/velocity_grid.h"

#include <cstring>

#include "shared/stop.h"
#include "shared/textio.h"

LOCATE_t LOCATE;

namespace {
const bool registered = register_reset([] { std::memset(static_cast<void*>(&LOCATE), 0, sizeof LOCATE); });

// Map step of a position: (x + of) / bld rounded to single precision and truncated;
// 0 when below 1, beyond the map, or not a finite number.
inline int map_step(float x, float of, float bld) {
  const float s = float((double(x) + of) / bld);
  if (!(s >= 1.0f && s < float(MAXMAP + 1))) return 0;
  return int(s);
}

// Number of map steps of an axis whose last node is at `last`.
int axis_steps(float last, float of, float bld) {
  const float s = float((double(last) + of) / bld);
  if (!(s > -2.0e9f && s < 2.0e9f)) return MAXMAP + 1;
  return int(s);
}

void fill_axis(const Table<float, MAXNODE>& grid, int nn, float of, float bld, int nsteps,
               Table<int, MAXMAP>& loc) {
  int ip = 1;
  for (int i = 1; i <= nsteps; ++i) {
    const float p = float(double(i) * bld - of);
    if (ip < nn && grid(ip + 1) <= p) ++ip;
    loc(i) = ip;
  }
  for (int i = (nsteps < 0 ? 0 : nsteps) + 1; i <= MAXMAP; ++i) loc(i) = 0;
}

// Neighbour index and fraction along one axis, with the upper-edge rule of VEL3.
inline void axis_weight(const Table<float, MAXNODE>& grid, int nn, int i, float x, int& i2, float& f) {
  if (i + 1 <= nn) {
    i2 = i + 1;
    f = float((double(x) - grid(i)) / (double(grid(i + 1)) - grid(i)));
  } else {
    i2 = i - 1;
    f = float((double(x) - grid(i)) / (double(grid(i)) - grid(i - 1)));
  }
}
}  // namespace

void BLDMAP() {
  VMOD3D_t& m = VMOD3D;
  LOCATE.xof = float(double(m.bld) - m.xgrid(1));
  LOCATE.yof = float(double(m.bld) - m.ygrid(1));
  LOCATE.zof = float(double(m.bld) - m.zgrid(1));
  const int nxs = axis_steps(m.xgrid(m.nx), LOCATE.xof, m.bld);
  const int nys = axis_steps(m.ygrid(m.ny), LOCATE.yof, m.bld);
  const int nzs = axis_steps(m.zgrid(m.nz), LOCATE.zof, m.bld);
  if (nxs > MAXMAP || nys > MAXMAP || nzs > MAXMAP) {
    write("output.txt",
          "(\" ***** error in array size in common/locate/\", /, \" maximum map dimensions (km)=\", /,"
          " \" x=\", I5, \" y=\", I5, \" z=\", I5)",
          MAXMAP, MAXMAP, MAXMAP);
    write("output.txt", "(\" Actual map size (km): \", /, \" x=\", I5, \" y=\", I5, \" z=\", I5)", nxs, nys, nzs);
    STOP();
  }
  fill_axis(m.xgrid, m.nx, LOCATE.xof, m.bld, nxs, LOCATE.ixloc);
  fill_axis(m.ygrid, m.ny, LOCATE.yof, m.bld, nys, LOCATE.iyloc);
  fill_axis(m.zgrid, m.nz, LOCATE.zof, m.bld, nzs, LOCATE.izloc);
}

void INTMAP(float x, float y, float z, int& ip, int& jp, int& kp) {
  const float bld = VMOD3D.bld;
  const int i = map_step(x, LOCATE.xof, bld);
  const int j = map_step(y, LOCATE.yof, bld);
  const int k = map_step(z, LOCATE.zof, bld);
  ip = i ? LOCATE.ixloc(i) : 0;
  jp = j ? LOCATE.iyloc(j) : 0;
  kp = k ? LOCATE.izloc(k) : 0;
}

namespace {
// Cell, neighbours and trilinear weights of a point into WEIGHT (kp not yet shifted to a
// set); stops the run when the point is off the map.
inline void cell_weights(float x, float y, float z, int& ip2, int& jp2, int& kp2) {
  const VMOD3D_t& m = VMOD3D;
  WEIGHT_t& w = WEIGHT;
  INTMAP(x, y, z, w.ip, w.jp, w.kp);
  if (w.ip == 0 || w.jp == 0 || w.kp == 0) {
    write_console_free("Error in intmap - position off the map: ", x, y, z);
    STOP();
  }
  float fx, fy, fz;
  axis_weight(m.xgrid, m.nx, w.ip, x, ip2, fx);
  axis_weight(m.ygrid, m.ny, w.jp, y, jp2, fy);
  axis_weight(m.zgrid, m.nz, w.kp, z, kp2, fz);
  const double gx = 1.0 - fx, gy = 1.0 - fy, gz = 1.0 - fz;
  w.wv(1) = float(gx * gy * gz);
  w.wv(2) = float(double(fx) * gy * gz);
  w.wv(3) = float(gx * fy * gz);
  w.wv(4) = float(double(fx) * fy * gz);
  w.wv(5) = float(gx * gy * fz);
  w.wv(6) = float(double(fx) * gy * fz);
  w.wv(7) = float(gx * fy * fz);
  w.wv(8) = float(double(fx) * fy * fz);
  w.kpg = w.kp;
}

// Value of one set from the weights in WEIGHT; shifts kp into the second set's layers
// when iphs is 1. kp2 is the neighbour layer within the first set.
inline float weighted_value(int iphs, int ip2, int jp2, int kp2) {
  const VMOD3D_t& m = VMOD3D;
  WEIGHT_t& w = WEIGHT;
  w.kp = w.kpg;
  if (iphs == 1) {
    w.kp += m.nz;
    kp2 = (w.kp + 1 > 2 * m.nz) ? w.kp - 1 : w.kp + 1;
  }
  const int ip = w.ip, jp = w.jp, kp = w.kp;
  const auto& vel = m.vel;
  return float(double(w.wv(1)) * vel(ip, jp, kp) + double(w.wv(2)) * vel(ip2, jp, kp) +
               double(w.wv(3)) * vel(ip, jp2, kp) + double(w.wv(4)) * vel(ip2, jp2, kp) +
               double(w.wv(5)) * vel(ip, jp, kp2) + double(w.wv(6)) * vel(ip2, jp, kp2) +
               double(w.wv(7)) * vel(ip, jp2, kp2) + double(w.wv(8)) * vel(ip2, jp2, kp2));
}

// Gradient of the trilinear interpolant in the cell that INTMAP gave (ip, jp, kp).
inline void cell_gradient(int iphs, float x, float y, float z, int ip, int jp, int kp, float& dvdx, float& dvdy,
                          float& dvdz) {
  const VMOD3D_t& m = VMOD3D;
  // A lookup on the last node of an axis takes the cell below, as VEL3 does for the value.
  if (ip >= m.nx) ip = m.nx - 1;
  if (jp >= m.ny) jp = m.ny - 1;
  if (kp >= m.nz) kp = m.nz - 1;
  if (ip < 1 || jp < 1 || kp < 1) {  // only reached when a caller skipped VEL3
    write_console_free("Error in intmap - position off the map: ", x, y, z);
    STOP();
  }
  const float hx = float(double(m.xgrid(ip + 1)) - m.xgrid(ip));
  const float fx = float((double(x) - m.xgrid(ip)) / hx);
  const float hy = float(double(m.ygrid(jp + 1)) - m.ygrid(jp));
  const float fy = float((double(y) - m.ygrid(jp)) / hy);
  const float hz = float(double(m.zgrid(kp + 1)) - m.zgrid(kp));
  const float fz = float((double(z) - m.zgrid(kp)) / hz);
  if (iphs == 1) kp += m.nz;
  const auto& V = m.vel;
  const double gx = 1.0 - fx, gy = 1.0 - fy, gz = 1.0 - fz;
  dvdx = float(((double(V(ip + 1, jp, kp)) - V(ip, jp, kp)) * gy * gz +
                (double(V(ip + 1, jp + 1, kp)) - V(ip, jp + 1, kp)) * fy * gz +
                (double(V(ip + 1, jp, kp + 1)) - V(ip, jp, kp + 1)) * gy * fz +
                (double(V(ip + 1, jp + 1, kp + 1)) - V(ip, jp + 1, kp + 1)) * fy * fz) / hx);
  dvdy = float(((double(V(ip, jp + 1, kp)) - V(ip, jp, kp)) * gx * gz +
                (double(V(ip + 1, jp + 1, kp)) - V(ip + 1, jp, kp)) * fx * gz +
                (double(V(ip, jp + 1, kp + 1)) - V(ip, jp, kp + 1)) * gx * fz +
                (double(V(ip + 1, jp + 1, kp + 1)) - V(ip + 1, jp, kp + 1)) * fx * fz) / hy);
  dvdz = float(((double(V(ip, jp, kp + 1)) - V(ip, jp, kp)) * gx * gy +
                (double(V(ip + 1, jp, kp + 1)) - V(ip + 1, jp, kp)) * fx * gy +
                (double(V(ip, jp + 1, kp + 1)) - V(ip, jp + 1, kp)) * gx * fy +
                (double(V(ip + 1, jp + 1, kp + 1)) - V(ip + 1, jp + 1, kp)) * fx * fy) / hz);
}
}  // namespace

void VEL3(int iphs, float x, float y, float z, float& v) {
  int ip2, jp2, kp2;
  cell_weights(x, y, z, ip2, jp2, kp2);
  v = weighted_value(iphs, ip2, jp2, kp2);
}

void VELD(int iphs, float x, float y, float z, float& dvdx, float& dvdy, float& dvdz) {
  int ip, jp, kp;
  INTMAP(x, y, z, ip, jp, kp);
  cell_gradient(iphs, x, y, z, ip, jp, kp, dvdx, dvdy, dvdz);
}

void VEL3BS(int iphs, float x, float y, float z, float& v, float& v2) {
  int ip2, jp2, kp2;
  cell_weights(x, y, z, ip2, jp2, kp2);
  v = weighted_value(iphs, ip2, jp2, kp2);
  v2 = iphs == 1 ? v : weighted_value(1, ip2, jp2, kp2);
}

void VELGRD(int iphs, float x, float y, float z, float& v, float& dvdx, float& dvdy, float& dvdz) {
  int ip2, jp2, kp2;
  cell_weights(x, y, z, ip2, jp2, kp2);
  const int ip = WEIGHT.ip, jp = WEIGHT.jp, kp = WEIGHT.kpg;  // the cell INTMAP gave
  v = weighted_value(iphs, ip2, jp2, kp2);
  cell_gradient(iphs, x, y, z, ip, jp, kp, dvdx, dvdy, dvdz);
}
