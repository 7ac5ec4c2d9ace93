#include "model/velocity_grid.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "model/batched_lookup.h"
#include "shared/stop.h"
#include "shared/textio.h"

LOCATE_t LOCATE;

namespace {
const bool registered = register_zero<LOCATE>();

// The node indices of a position from the three maps (0 where off the map).
[[gnu::always_inline]] inline void lookup(float x, float y, float z, int& ip, int& jp, int& kp) {
  const float bld = VMOD3D.bld;
  const int i = map_step(x, LOCATE.xof, bld);
  const int j = map_step(y, LOCATE.yof, bld);
  const int k = map_step(z, LOCATE.zof, bld);
  ip = i ? LOCATE.ixloc(i) : 0;
  jp = j ? LOCATE.iyloc(j) : 0;
  kp = k ? LOCATE.izloc(k) : 0;
}

// A coordinate in a message: six significant digits.
std::string km(float v) {
  char b[32];
  std::snprintf(b, sizeof b, "%g", double(v));
  return b;
}

// The console line, then what was being traced and where, in the listing and as the reason
// of the stop.
[[noreturn]] void off_the_map(float x, float y, float z) {
  write_console_free("Error in intmap - position off the map: ", x, y, z);
  const TraceContext& t = Tracing::now();
  std::string what;
  if (t.ne > 0) {
    EVENTS_t& e = EVENTS;
    Text<17> header;
    write_buf(header, "(A4, A2, 1X, A2, I2, 1X, F5.2)", e.evdate(t.ne), as_text(e.evday(t.ne)), as_text(e.evhr(t.ne)),
              e.evmin(t.ne), e.evsec(t.ne));
    const int sta = OBSERV.iobsta(t.no, t.ne);
    const std::string stn = sta >= 1 && sta <= MAXSTA ? std::string(OBSERV.stn(sta).c, 4) : "?";
    what = "tracing event " + std::to_string(t.ne) + " (" + std::string(header.c, 17) + ") to station " + stn +
           " (reading " + std::to_string(t.no) + ")";
  } else if (t.task) {
    what = t.task;
  }
  if (!what.empty()) write("output.txt", R"~((" ***** position off the map while ", A, ":"))~", what);
  write("output.txt", R"~((" ***** the grid in ""MOD"" does not cover x, y, z =", 3F12.3, " km"))~", x, y, z);
  STOP((what.empty() ? "" : what + ": ") + "the grid in MOD does not cover x " + km(x) + ", y " + km(y) + ", z " +
       km(z) + " km");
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
    STOP("the lookup maps of MOD exceed their capacity");
  }
  fill_axis(m.xgrid, m.nx, LOCATE.xof, m.bld, nxs, LOCATE.ixloc);
  fill_axis(m.ygrid, m.ny, LOCATE.yof, m.bld, nys, LOCATE.iyloc);
  fill_axis(m.zgrid, m.nz, LOCATE.zof, m.bld, nzs, LOCATE.izloc);
  build_step_tables();
}

// Node indices of a position from the maps; 0 along an axis where it is off the map.
void INTMAP(float x, float y, float z, int& ip, int& jp, int& kp) { lookup(x, y, z, ip, jp, kp); }

namespace {
// The cell of a point with its neighbours along each axis and the eight trilinear weights.
struct Cell {
  int ip, jp, kp, ip2, jp2, kp2;
  float w[8];
};

// Cell and weights of a point, also left in WEIGHT (kp not yet shifted to a set); stops the
// run when the point is off the map.
[[gnu::always_inline]] inline Cell cell_weights(float x, float y, float z) {
  const float bld = VMOD3D.bld;
  ++LOOKUP_COUNT.cells;
  const MapStep& sx = LOOKUP.x.s[map_step(x, LOCATE.xof, bld)];
  const MapStep& sy = LOOKUP.y.s[map_step(y, LOCATE.yof, bld)];
  const MapStep& sz = LOOKUP.z.s[map_step(z, LOCATE.zof, bld)];
  Cell c;
  c.ip = sx.node;
  c.jp = sy.node;
  c.kp = sz.node;
  if (c.ip == 0 || c.jp == 0 || c.kp == 0) {
    WEIGHT.ip = c.ip;
    WEIGHT.jp = c.jp;
    WEIGHT.kp = c.kp;
    off_the_map(x, y, z);
  }
  c.ip2 = sx.node2;
  c.jp2 = sy.node2;
  c.kp2 = sz.node2;
  const float fx = float((double(x) - sx.g) / sx.h);
  const float fy = float((double(y) - sy.g) / sy.h);
  const float fz = float((double(z) - sz.g) / sz.h);
  const double gx = 1.0 - fx, gy = 1.0 - fy, gz = 1.0 - fz;
  c.w[0] = float(gx * gy * gz);
  c.w[1] = float(double(fx) * gy * gz);
  c.w[2] = float(gx * fy * gz);
  c.w[3] = float(double(fx) * fy * gz);
  c.w[4] = float(gx * gy * fz);
  c.w[5] = float(double(fx) * gy * fz);
  c.w[6] = float(gx * fy * fz);
  c.w[7] = float(double(fx) * fy * fz);
  WEIGHT_t& w = WEIGHT;
  for (int n = 0; n < 8; ++n) w.wv(n + 1) = c.w[n];
  w.ip = c.ip;
  w.jp = c.jp;
  w.kp = c.kp;
  w.kpg = c.kp;
  return c;
}

// Value of one set at the cell; sets WEIGHT.kp to the layer of that set.
[[gnu::always_inline]] inline float weighted_value(int iphs, const Cell& c) {
  const VMOD3D_t& m = VMOD3D;
  int kp = c.kp, kp2 = c.kp2;
  if (iphs == 1) {
    kp += m.nz;
    kp2 = (kp + 1 > 2 * m.nz) ? kp - 1 : kp + 1;
  }
  WEIGHT.kp = kp;
  const int ip = c.ip, jp = c.jp, ip2 = c.ip2, jp2 = c.jp2;
  const auto& vel = m.vel;
  return float(double(c.w[0]) * vel(ip, jp, kp) + double(c.w[1]) * vel(ip2, jp, kp) +
               double(c.w[2]) * vel(ip, jp2, kp) + double(c.w[3]) * vel(ip2, jp2, kp) +
               double(c.w[4]) * vel(ip, jp, kp2) + double(c.w[5]) * vel(ip2, jp, kp2) +
               double(c.w[6]) * vel(ip, jp2, kp2) + double(c.w[7]) * vel(ip2, jp2, kp2));
}

// Gradient of the trilinear interpolant in the cell that the lookup gave (ip, jp, kp).
[[gnu::always_inline]] inline void cell_gradient(int iphs, float x, float y, float z, int ip, int jp, int kp, float& dvdx, float& dvdy,
                          float& dvdz) {
  const VMOD3D_t& m = VMOD3D;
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
}  // namespace

// Trilinear value of the first or the second set at a point; leaves the weights and cell in WEIGHT.
void VEL3(int iphs, float x, float y, float z, float& v) {
  v = weighted_value(iphs, cell_weights(x, y, z));
  ++LOOKUP_COUNT.values;
}

// Gradient of the trilinear interpolant at a point; leaves WEIGHT alone.
void VELD(int iphs, float x, float y, float z, float& dvdx, float& dvdy, float& dvdz) {
  int ip, jp, kp;
  lookup(x, y, z, ip, jp, kp);
  cell_gradient(iphs, x, y, z, ip, jp, kp, dvdx, dvdy, dvdz);
}

// Values of set iphs and of the second set from one lookup; WEIGHT as after VEL3(1, ...).
void VEL3BS(int iphs, float x, float y, float z, float& v, float& v2) {
  const Cell c = cell_weights(x, y, z);
  v = weighted_value(iphs, c);
  v2 = iphs == 1 ? v : weighted_value(1, c);
  LOOKUP_COUNT.values += iphs == 1 ? 1 : 2;
}

// VEL3 followed by VELD at one point, from one lookup.
void VELGRD(int iphs, float x, float y, float z, float& v, float& dvdx, float& dvdy, float& dvdz) {
  const Cell c = cell_weights(x, y, z);
  v = weighted_value(iphs, c);
  ++LOOKUP_COUNT.values;
  cell_gradient(iphs, x, y, z, c.ip, c.jp, c.kp, dvdx, dvdy, dvdz);
}
