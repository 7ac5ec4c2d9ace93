// Small velocity models and their ray-shooting grids for the shooting tests.
#pragma once
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <initializer_list>

#include "model/velocity_grid.h"
#include "raytrace/ray_integrator.h"
#include "raytrace/shooting_grid.h"
#include "raytrace/spline_slowness.h"
#include "shared/records.h"
#include "shared/textio.h"
#include "../support/workdir.h"

namespace shooting_test {

using VelFn = std::function<float(float x, float y, float z)>;

inline void set_axis(Table<float, MAXNODE>& t, int& n, std::initializer_list<float> v) {
  n = 0;
  for (float a : v) t(++n) = a;
}

// A velocity grid with wide outer nodes, values from f (the second set from f2 when given),
// and its shooting grid with spacings d (km) and map step bld.
inline void build_model(const VelFn& f, float d = 2.0f, float bld = 1.0f, const VelFn& f2 = nullptr) {
  reset();
  VMOD3D_t& m = VMOD3D;
  m.bld = bld;
  set_axis(m.xgrid, m.nx, {-300.0f, -60.0f, 0.0f, 60.0f, 300.0f});
  set_axis(m.ygrid, m.ny, {-300.0f, -60.0f, 0.0f, 60.0f, 300.0f});
  set_axis(m.zgrid, m.nz, {-10.0f, 0.0f, 10.0f, 30.0f, 60.0f});
  CONTRL.iuses = f2 ? 2 : 1;
  for (int k = 1; k <= m.nz; ++k)
    for (int j = 1; j <= m.ny; ++j)
      for (int i = 1; i <= m.nx; ++i) {
        m.vel(i, j, k) = f(m.xgrid(i), m.ygrid(j), m.zgrid(k));
        if (f2) m.vel(i, j, k + m.nz) = f2(m.xgrid(i), m.ygrid(j), m.zgrid(k));
      }
  BLDMAP();
  RTBLD = {d, d, d};
  BLDRTGRD();
  BLDMAPRT();
}

// Overwrite the node values of the shooting grid (set 1 with f, set 2 with f2 when given).
inline void set_nodes(const VelFn& f, const VelFn& f2 = nullptr) {
  UMOD3D_t& g = UMOD3D;
  for (int k = 1; k <= g.nzu; ++k)
    for (int j = 1; j <= g.nyu; ++j)
      for (int i = 1; i <= g.nxu; ++i) {
        g.uu(i, j, k) = f(g.xu(i), g.yu(j), g.zu(k));
        if (f2) g.uu(i, j, k + g.nzu) = f2(g.xu(i), g.yu(j), g.zu(k));
      }
}

// Everything RAY2 returns, with the call's inputs.
struct Shot {
  float pxtir = 0, pytir = 0, pztir = 0, xps = 0, yps = 0, pxps = 0, pyps = 0, pzps = 0, tps = 0;
  float dxdphi = 0, dydphi = 0, dpxdphi = 0, dpydphi = 0, dxdtet = 0, dydtet = 0, dpxdtet = 0, dpydtet = 0;
  int ier = -1, idir = 0;
};
inline Shot shoot(float tet, float phi, float xs, float ys, float zs, float zps, float delta = 0.0f, int istore = 0,
                  int no = 1, int iphs = 0) {
  Shot s;
  RAY2(no, iphs, tet, phi, xs, ys, zs, delta, s.pxtir, s.pytir, s.pztir, s.xps, s.yps, zps, s.pxps, s.pyps, s.pzps,
       s.tps, s.dxdphi, s.dydphi, s.dpxdphi, s.dpydphi, s.dxdtet, s.dydtet, s.dpxdtet, s.dpydtet, s.ier, istore,
       s.idir);
  return s;
}

// Evaluation outputs of VITEST.
struct Eval {
  float u = -1, ux = -1, uy = -1, uz = -1, uxx = -1, uyy = -1, uzz = -1, uxy = -1, uxz = -1, uyz = -1;
  int ier = -1;
};
inline Eval evaluate(float x, float y, float z, int ider = 2, int iphs = 0) {
  Eval e;
  VITEST(iphs, x, y, z, e.u, e.ux, e.uy, e.uz, e.uxx, e.uyy, e.uzz, e.uxy, e.uxz, e.uyz, ider, e.ier);
  return e;
}

// Tests that write the ray-shooting log run in a temporary directory with the logs open.
class ShootingTest : public ::testing::Test {
 protected:
  testing_support::WorkDir dir;
  testing_support::InDir in{dir.path()};
  void SetUp() override {
    reset();
    open_file("rkplog.txt");
    open_file("output.txt");
  }
  void TearDown() override { close_all_files(); }
  // Close the files and read one back.
  std::vector<std::string> lines_of(const std::string& name) {
    close_all_files();
    return dir.lines(name);
  }
};

}  // namespace shooting_test
