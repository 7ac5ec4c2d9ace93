#include "model/velocity_grid.h"

#include <cstring>

#include "shared/stop.h"
#include "shared/textio.h"

LOCATE_t LOCATE;

namespace {
const bool registered = register_reset([] { std::memset(static_cast<void*>(&LOCATE), 0, sizeof LOCATE); });

// Map step of a position: (x + of) / bld rounded to single precision and truncated;
// 0 when below 1, beyond the map, or not a finite number.
// Dividing by a bld of exactly 1 is skipped: the quotient would be the same number.
inline int map_step(float x, float of, float bld) {
  const double q = double(x) + of;
  const float s = float(bld == 1.0f ? q : q / bld);
  if (!(s >= 1.0f && s < float(MAXMAP + 1))) return 0;
  return int(s);
}

// The node indices of a position from the three maps (0 where off the map).
inline void lookup(float x, float y, float z, int& ip, int& jp, int& kp) {
  const float bld = VMOD3D.bld;
  const int i = map_step(x, LOCATE.xof, bld);
  const int j = map_step(y, LOCATE.yof, bld);
  const int k = map_step(z, LOCATE.zof, bld);
  ip = i ? LOCATE.ixloc(i) : 0;
  jp = j ? LOCATE.iyloc(j) : 0;
  kp = k ? LOCATE.izloc(k) : 0;
}

[[noreturn]] void off_the_map(float x, float y, float z) {
  write_console_free("Error in intmap - position off the map: ", x, y, z);
  STOP();
}

// Number of map steps of an axis whose last node is at `last` (a span no map can hold
// gives a count far above the capacity, printed as asterisks).
int axis_steps(float last, float of, float bld) {
  const float s = float((double(last) + of) / bld);
  if (!(s > -2.0e9f && s < 2.0e9f)) return 2000000000;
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

// Lay the lookup maps once after the model is read; stops when an axis needs over 1500 steps.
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

// Node indices of a position from the maps; 0 along an axis where it is off the map.
void INTMAP(float x, float y, float z, int& ip, int& jp, int& kp) { lookup(x, y, z, ip, jp, kp); }

// Trilinear value of the first or the second set at a point; leaves the weights and cell in WEIGHT.
void VEL3(int iphs, float x, float y, float z, float& v) {
  const VMOD3D_t& m = VMOD3D;
  int ip, jp, kp;
  lookup(x, y, z, ip, jp, kp);
  if (ip == 0 || jp == 0 || kp == 0) {
    WEIGHT.ip = ip;
    WEIGHT.jp = jp;
    WEIGHT.kp = kp;
    off_the_map(x, y, z);
  }
  int ip2, jp2, kp2;
  float fx, fy, fz;
  axis_weight(m.xgrid, m.nx, ip, x, ip2, fx);
  axis_weight(m.ygrid, m.ny, jp, y, jp2, fy);
  axis_weight(m.zgrid, m.nz, kp, z, kp2, fz);
  const double gx = 1.0 - fx, gy = 1.0 - fy, gz = 1.0 - fz;
  const float w1 = float(gx * gy * gz), w2 = float(double(fx) * gy * gz), w3 = float(gx * fy * gz),
              w4 = float(double(fx) * fy * gz), w5 = float(gx * gy * fz), w6 = float(double(fx) * gy * fz),
              w7 = float(gx * fy * fz), w8 = float(double(fx) * fy * fz);
  WEIGHT_t& w = WEIGHT;
  w.wv(1) = w1;
  w.wv(2) = w2;
  w.wv(3) = w3;
  w.wv(4) = w4;
  w.wv(5) = w5;
  w.wv(6) = w6;
  w.wv(7) = w7;
  w.wv(8) = w8;
  w.ip = ip;
  w.jp = jp;
  w.kpg = kp;
  if (iphs == 1) {
    kp += m.nz;
    kp2 = (kp + 1 > 2 * m.nz) ? kp - 1 : kp + 1;
  }
  w.kp = kp;
  const auto& vel = m.vel;
  v = float(double(w1) * vel(ip, jp, kp) + double(w2) * vel(ip2, jp, kp) + double(w3) * vel(ip, jp2, kp) +
            double(w4) * vel(ip2, jp2, kp) + double(w5) * vel(ip, jp, kp2) + double(w6) * vel(ip2, jp, kp2) +
            double(w7) * vel(ip, jp2, kp2) + double(w8) * vel(ip2, jp2, kp2));
}

// Gradient of the trilinear interpolant at a point; leaves WEIGHT alone.
void VELD(int iphs, float x, float y, float z, float& dvdx, float& dvdy, float& dvdz) {
  const VMOD3D_t& m = VMOD3D;
  int ip, jp, kp;
  lookup(x, y, z, ip, jp, kp);
  // A lookup on the last node of an axis takes the cell below, as VEL3 does for the value.
  if (ip >= m.nx) ip = m.nx - 1;
  if (jp >= m.ny) jp = m.ny - 1;
  if (kp >= m.nz) kp = m.nz - 1;
  if (ip < 1 || jp < 1 || kp < 1) off_the_map(x, y, z);  // only when a caller skipped VEL3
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
