#include "model/model_snapshot.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "model/lookup_tables.h"

namespace {
// Changes are made between parallel sections, never during one: relaxed order suffices.
std::atomic<unsigned long> GENERATION{1};

const bool registered = register_reset([] { model_changed(); });

#if QV_BOUNDS_CHECK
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

// Whether the grid in use now is bit for bit the copy.
bool same_grid(const ModelSnapshot& s) {
  const VMOD3D_t& m = VMOD3D;
  if (std::memcmp(&s.bld, &m.bld, sizeof s.bld) != 0 || s.nx != m.nx || s.ny != m.ny || s.nz != m.nz) return false;
  float g[3 * MAXNODE];
  grid_nodes(m, g);
  if (std::memcmp(g, s.grid, sizeof g) != 0) return false;
  bool same = true;
  each_row(m, [&](const float* row, int n) { same = same && std::memcmp(s.vel + n, row, sizeof(float) * m.nx) == 0; });
  return same;
}
#endif
}  // namespace

unsigned long model_generation() { return GENERATION.load(std::memory_order_relaxed); }

void model_changed() {
  GENERATION.fetch_add(1, std::memory_order_relaxed);
  build_corner_table();
}

void ModelSnapshot::take() {
  generation = model_generation();
#if QV_BOUNDS_CHECK
  const VMOD3D_t& m = VMOD3D;
  bld = m.bld;
  nx = m.nx;
  ny = m.ny;
  nz = m.nz;
  grid_nodes(m, grid);
  each_row(m, [&](const float* row, int n) { std::memcpy(vel + n, row, sizeof(float) * m.nx); });
#endif
}

bool ModelSnapshot::matches() const {
  if (generation == 0 || generation != model_generation()) return false;
#if QV_BOUNDS_CHECK
  if (!same_grid(*this)) {
    std::fprintf(stderr, "velocity grid changed without model_changed(): a result computed before could be taken\n");
    std::abort();
  }
#endif
  return true;
}
