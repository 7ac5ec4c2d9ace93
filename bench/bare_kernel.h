// The floor of a velocity lookup: trilinear interpolation on the evenly spaced nodes of the
// grid of model_30.h (its node values in a table of its own, so that any benchmark can time
// it beside its own grid), the cell by one multiplication, no maps, no off-map test, no
// stored weights.
#pragma once
#include <algorithm>
#include <chrono>
#include <vector>

#include "model_30.h"

namespace bench_model {

// Node values of model_30() in the storage order of vel.
inline const std::vector<float>& bare_grid() {
  static const std::vector<float> vel = [] {
    std::vector<float> v(std::size_t(MAXNODE) * MAXNODE * MAXLAY);
    for (int k = 1; k <= 60; ++k)
      for (int j = 1; j <= 30; ++j)
        for (int i = 1; i <= 30; ++i)
          v[(i - 1) + MAXNODE * (j - 1) + MAXNODE * MAXNODE * (k - 1)] = float(4.0 + 0.03 * ((k - 1) % 30) + 0.001 * (i + j));
    return v;
  }();
  return vel;
}

inline float bare_trilinear(const float* vel, float x, float y, float z) {
  constexpr double x0 = 0.0, y0 = -45.0, z0 = -2.0, rx = 1.0 / 3.0, ry = 1.0 / 3.0, rz = 29.0 / 242.0;
  const double px = (x - x0) * rx, py = (y - y0) * ry, pz = (z - z0) * rz;
  const int i = std::min(int(px), 28), j = std::min(int(py), 28), k = std::min(int(pz), 28);
  const double fx = px - i, fy = py - j, fz = pz - k;
  const float* b = vel + i + MAXNODE * j + MAXNODE * MAXNODE * k;
  constexpr int dy = MAXNODE, dz = MAXNODE * MAXNODE;
  const double c00 = b[0] + fx * (double(b[1]) - b[0]), c10 = b[dy] + fx * (double(b[dy + 1]) - b[dy]);
  const double c01 = b[dz] + fx * (double(b[dz + 1]) - b[dz]);
  const double c11 = b[dy + dz] + fx * (double(b[dy + dz + 1]) - b[dy + dz]);
  const double c0 = c00 + fy * (c10 - c00), c1 = c01 + fy * (c11 - c01);
  return float(c0 + fz * (c1 - c0));
}

// One sweep of the bare kernel over the points; the sum keeps it from being left out.
inline float bare_sweep(const Points& p) {
  const float* vel = bare_grid().data();
  float sum = 0;
  for (int n = 0; n < NPTS; ++n) sum += bare_trilinear(vel, p.x[n], p.y[n], p.z[n]);
  return sum;
}

// The bare kernel's time per lookup (ns) now: the best of five rounds of 100 sweeps.
inline double bare_ns_per_lookup() {
  static const Points p;
  double best = 1e30;
  volatile float sink = 0;
  for (int r = 0; r < 5; ++r) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int s = 0; s < 100; ++s) sink = sink + bare_sweep(p);
    best = std::min(best, std::chrono::duration<double, std::nano>(std::chrono::steady_clock::now() - t0).count());
  }
  return best / (100.0 * NPTS);
}

}  // namespace bench_model
