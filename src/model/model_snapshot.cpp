#include "model/model_snapshot.h"

#include <cstring>

namespace {
// The node positions of the three axes, one after the other.
void grid_nodes(const VMOD3D_t& m, float* g) {
  for (int i = 1; i <= MAXNODE; ++i) {
    g[i - 1] = i <= m.nx ? m.xgrid(i) : 0.0f;
    g[MAXNODE + i - 1] = i <= m.ny ? m.ygrid(i) : 0.0f;
    g[2 * MAXNODE + i - 1] = i <= m.nz ? m.zgrid(i) : 0.0f;
  }
}

// Rows of vel in use (both sets): nx values for every row j <= ny of every layer k <= 2 nz.
template <class F>
void each_row(const VMOD3D_t& m, F f) {
  if (m.nx < 1 || m.nx > MAXNODE || m.ny < 1 || m.ny > MAXNODE || m.nz < 1 || 2 * m.nz > MAXLAY) return;
  int n = 0;
  for (int k = 1; k <= 2 * m.nz; ++k)
    for (int j = 1; j <= m.ny; ++j, n += m.nx) f(&m.vel(1, j, k), n);
}
}  // namespace

void ModelSnapshot::take() {
  const VMOD3D_t& m = VMOD3D;
  taken = true;
  bld = m.bld;
  nx = m.nx;
  ny = m.ny;
  nz = m.nz;
  grid_nodes(m, grid);
  each_row(m, [&](const float* row, int n) { std::memcpy(vel + n, row, sizeof(float) * m.nx); });
}

bool ModelSnapshot::matches() const {
  const VMOD3D_t& m = VMOD3D;
  if (!taken || std::memcmp(&bld, &m.bld, sizeof bld) != 0 || nx != m.nx || ny != m.ny || nz != m.nz) return false;
  float g[3 * MAXNODE];
  grid_nodes(m, g);
  if (std::memcmp(g, grid, sizeof g) != 0) return false;
  bool same = true;
  each_row(m, [&](const float* row, int n) { same = same && std::memcmp(vel + n, row, sizeof(float) * m.nx) == 0; });
  return same;
}
