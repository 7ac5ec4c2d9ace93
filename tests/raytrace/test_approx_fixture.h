// Hand-made velocity grids for the ray-tracing tests.
#pragma once
#include <cmath>
#include <functional>
#include <vector>

#include "model/velocity_grid.h"
#include "shared/records.h"

namespace rt_test {

// Fill VMOD3D with the given node positions and node values v(x, y, z) for the first set;
// the second set is the first divided by vpvs. Lays the lookup maps with step bld.
inline void make_grid(const std::vector<float>& xs, const std::vector<float>& ys, const std::vector<float>& zs,
                      const std::function<double(double, double, double)>& v, float vpvs = 1.75f, float bld = 1.0f) {
  VMOD3D_t& m = VMOD3D;
  m.bld = bld;
  m.nx = int(xs.size());
  m.ny = int(ys.size());
  m.nz = int(zs.size());
  for (int i = 1; i <= m.nx; ++i) m.xgrid(i) = xs[i - 1];
  for (int j = 1; j <= m.ny; ++j) m.ygrid(j) = ys[j - 1];
  for (int k = 1; k <= m.nz; ++k) m.zgrid(k) = zs[k - 1];
  for (int k = 1; k <= m.nz; ++k)
    for (int j = 1; j <= m.ny; ++j)
      for (int i = 1; i <= m.nx; ++i) {
        const float p = float(v(xs[i - 1], ys[j - 1], zs[k - 1]));
        m.vel(i, j, k) = p;
        m.vel(i, j, k + m.nz) = float(double(p) / vpvs);
      }
  BLDMAP();
}

// Evenly spaced node positions a, a+h, ..., b.
inline std::vector<float> nodes(float a, float b, float h) {
  std::vector<float> r;
  for (int i = 0; a + i * h <= b + 1e-3f; ++i) r.push_back(a + i * h);
  return r;
}

// Control values of a typical run of the arc search and bending.
inline void typical_controls() {
  CONTRL_t& c = CONTRL;
  c.ndip = 9;
  c.iskip = 0;
  c.scale1 = 1.0f;
  c.scale2 = 1.0f;
  c.i3d = 2;
  c.xfac = 1.3f;
  c.tlim = 0.0005f;
  c.nitpb(1) = 10;
  c.nitpb(2) = 10;
  c.dwnear = 50.0f;
}

// First-arrival time between two points in v = v0 + g z.
inline double linear_gradient_time(double v0, double g, double x1, double y1, double z1, double x2, double y2,
                                   double z2) {
  const double r2 = (x2 - x1) * (x2 - x1) + (y2 - y1) * (y2 - y1) + (z2 - z1) * (z2 - z1);
  const double v1 = v0 + g * z1, v2 = v0 + g * z2;
  return std::acosh(1.0 + g * g * r2 / (2.0 * v1 * v2)) / g;
}

}  // namespace rt_test
