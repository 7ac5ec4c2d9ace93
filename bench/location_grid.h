// The start of the location benchmarks: zeroed records, location-only controls without
// iteration lines, and a 20 x 20 x 12 grid with nodes 10 km apart in x and y at the given
// depths, the P velocity of a linear gradient (with an optional lateral ripple) and S at
// Vp/Vs 1.75.
#pragma once
#include <cmath>

#include "../tests/inversion/relocation_fixture.h"
#include "model/velocity_grid.h"
#include "shared/records.h"

namespace bench_grid {

inline void location_setup(const reloc_test::Model& md, const float (&zs)[12], double ripple) {
  reset();
  reloc_test::location_controls();
  CONTRL.kout2 = 3;
  MACHIN.eta = float(std::ldexp(1.0, -52));
  MACHIN.tol = float(std::ldexp(1.0, -45));
  VMOD3D_t& m = VMOD3D;
  m.bld = 1.0f;
  m.nx = m.ny = 20;
  m.nz = 12;
  for (int i = 1; i <= 20; ++i) m.xgrid(i) = m.ygrid(i) = float(10 * i - 105);
  for (int k = 1; k <= 12; ++k) m.zgrid(k) = zs[k - 1];
  for (int k = 1; k <= 12; ++k)
    for (int j = 1; j <= 20; ++j)
      for (int i = 1; i <= 20; ++i) {
        const double v = md.v(zs[k - 1]) + ripple * std::sin(0.5 * i) * std::cos(0.4 * j);
        m.vel(i, j, k) = float(v);
        m.vel(i, j, k + 12) = float(v / reloc_test::VPVS);
      }
  BLDMAP();
}

}  // namespace bench_grid
