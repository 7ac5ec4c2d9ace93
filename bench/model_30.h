// The 30 x 30 x 30 grid of the lookup benchmarks and a set of points inside it.
#pragma once
#include <random>
#include <vector>

#include "model/velocity_grid.h"
#include "shared/records.h"

namespace bench_model {

constexpr int NPTS = 4096;  // a point set larger than any one ray, small enough for the cache

// 30 nodes per axis, 3 km apart in x and y and unevenly spaced in z, bld 1 km.
inline void model_30() {
  reset();
  VMOD3D_t& m = VMOD3D;
  m.bld = 1.0f;
  m.nx = m.ny = m.nz = 30;
  for (int i = 1; i <= 30; ++i) {
    m.xgrid(i) = float(3 * (i - 1));
    m.ygrid(i) = float(3 * (i - 1) - 45);
    m.zgrid(i) = float((i - 1) * (i + 4) / 4 - 2);
  }
  for (int k = 1; k <= 60; ++k)
    for (int j = 1; j <= 30; ++j)
      for (int i = 1; i <= 30; ++i) m.vel(i, j, k) = float(4.0 + 0.03 * ((k - 1) % 30) + 0.001 * (i + j));
  BLDMAP();
}

struct Points {
  std::vector<float> x, y, z;
  Points() : x(NPTS), y(NPTS), z(NPTS) {
    std::mt19937 rng(12345);
    std::uniform_real_distribution<float> ux(0.0f, 87.0f), uy(-45.0f, 42.0f), uz(-2.0f, 240.0f);
    for (int n = 0; n < NPTS; ++n) {
      x[n] = ux(rng);
      y[n] = uy(rng);
      z[n] = uz(rng);
    }
  }
};

}  // namespace bench_model
