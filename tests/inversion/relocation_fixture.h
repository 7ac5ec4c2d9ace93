// A small network for relocation tests: a velocity model that is uniform or linear in
// depth, stations around the epicentre, and arrival times in closed form.
#pragma once
#include <cctype>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "model/velocity_grid.h"
#include "shared/records.h"

namespace reloc_test {

constexpr double VPVS = 1.75;

struct Model {
  double v0;  // velocity at z = 0
  double g;   // gradient (1/s); 0 for a uniform model
  double v(double z) const { return v0 + g * z; }
  // First-arrival P time between two points.
  double time(const double a[3], const double b[3]) const {
    const double r2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    if (g == 0.0) return std::sqrt(r2) / v0;
    return std::acosh(1.0 + g * g * r2 / (2.0 * v(a[2]) * v(b[2]))) / g;
  }
};

struct Station {
  const char* name;
  double x, y, z;
};

// Twelve stations within 45 km, at small elevations.
inline std::vector<Station> stations() {
  return {{"ST01", 30, 2, -0.5},   {"ST02", -28, 10, -0.2}, {"ST03", 5, 33, -0.8},  {"ST04", -3, -31, -0.1},
          {"ST05", 22, 24, -0.3},  {"ST06", -20, -25, 0.0}, {"ST07", 40, -18, -0.6}, {"ST08", -38, -6, -0.4},
          {"ST09", 12, -12, -0.2}, {"ST10", -10, 18, -0.9}, {"ST11", 2, 6, -0.1},    {"ST12", 34, 36, -0.3}};
}

// Grid nodes a, a+h, ..., b.
inline void axis(Table<float, MAXNODE>& g, int& n, float a, float b, float h) {
  n = 0;
  for (float p = a; p <= b + 1e-3f; p += h) g(++n) = p;
}

// The model on a grid of 10 km (x, y) by 5 km (z) cells, the second set at Vp/Vs 1.75.
inline void velocity_grid(const Model& md) {
  VMOD3D_t& m = VMOD3D;
  m.bld = 1.0f;
  axis(m.xgrid, m.nx, -80, 80, 10);
  axis(m.ygrid, m.ny, -80, 80, 10);
  axis(m.zgrid, m.nz, -10, 50, 5);
  for (int k = 1; k <= m.nz; ++k)
    for (int j = 1; j <= m.ny; ++j)
      for (int i = 1; i <= m.nx; ++i) {
        m.vel(i, j, k) = float(md.v(m.zgrid(k)));
        m.vel(i, j, k + m.nz) = float(md.v(m.zgrid(k)) / VPVS);
      }
  BLDMAP();
  MODINV.nx1 = m.nx - 1;
  MODINV.ny1 = m.ny - 1;
  MODINV.nz1 = m.nz - 1;
}

// Control values of a location-only run with pseudo-bending.
inline void location_controls() {
  CONTRL_t& c = CONTRL;
  c.nitloc = 20;
  c.wtsp = 1.0f;
  c.eigtol = 0.001f;
  c.rmscut = 0.0f;
  c.zmin = -5.0f;
  c.dxmax = 5.0f;
  c.rderr = 0.05f;
  c.ercof = 0.5f;
  c.i3d = 2;
  c.nitmax = 0;
  c.kout = 0;
  c.kout2 = 2;
  c.dwnear = 50.0f;
  c.delt2 = 200.0f;
  c.rwfull = 3.0f;
  c.rwlow = 5.0f;
  c.rwzero = 6.0f;
  c.wrsl1 = float(0.98f / (5.0 - 3.0));
  c.wrsl2 = float(0.02f / (6.0 - 5.0));
  c.ndip = 9;
  c.iskip = 0;
  c.scale1 = 1.0f;
  c.scale2 = 1.0f;
  c.xfac = 1.3f;
  c.tlim = 0.0005f;
  c.nitpb(1) = 20;
  c.nitpb(2) = 20;
  c.stepint = 0.5f;
  c.wtsht = 1.0f;
}

// Event slot ne with its true hypocentre (x, y, z, origin seconds), a trial position and
// one reading per station: P, or S-P for every station whose index is a multiple of sp.
inline void event(int ne, const Model& md, const double truth[4], const double trial[4], int sp = 0) {
  const auto st = stations();
  CONTRL.nsta = int(st.size());
  EVENTS_t& ev = EVENTS;
  for (int c = 1; c <= 3; ++c) ev.evxyz(c, ne) = float(trial[c - 1]);
  ev.evsec(ne) = float(trial[3]);
  ev.kobs(ne) = int(st.size());
  for (int s = 1; s <= int(st.size()); ++s) {
    OBSERV.stn(s).set(st[s - 1].name);
    const double p[3] = {st[s - 1].x, st[s - 1].y, st[s - 1].z};
    OBSERV.stxyz(1, s) = float(p[0]);
    OBSERV.stxyz(2, s) = float(p[1]);
    OBSERV.stxyz(3, s) = float(p[2]);
    const int no = s;
    OBSERV.iobsta(no, ne) = s;
    OBSERV.obswt(no, ne) = 1.0f;
    const double tp = md.time(truth, p);
    const bool is_sp = sp > 0 && s % sp == 0;
    OBSERV.iphs(no, ne) = is_sp ? 1 : 0;
    OBSERV.tobs(no, ne) = float(is_sp ? (VPVS - 1.0) * tp : truth[3] + tp);
    HYPINV.delta(no, ne) = float(std::hypot(trial[0] - p[0], trial[1] - p[1]));
  }
}

// A test name from a case description: letters and digits, the rest as underscores.
inline std::string test_name(const char* what) {
  std::string n;
  for (const char* c = what; *c; ++c) n += std::isalnum(static_cast<unsigned char>(*c)) ? *c : '_';
  return n;
}

inline double miss(int ne, const double truth[4]) {
  double s = 0;
  for (int c = 1; c <= 3; ++c) s += std::pow(EVENTS.evxyz(c, ne) - truth[c - 1], 2);
  return std::sqrt(s);
}

}  // namespace reloc_test
