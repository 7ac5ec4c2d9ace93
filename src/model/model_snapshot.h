// A copy of the velocity grid as it stands (nodes, map step and both sets of values), to
// tell whether results computed in it still hold.
#pragma once
#include "shared/records.h"

struct ModelSnapshot {
  bool taken;
  float bld;
  int nx, ny, nz;
  float grid[3 * MAXNODE];
  float vel[MAXNODE * MAXNODE * MAXLAY];

  // Copy the grid in use now.
  void take();
  // Whether the grid in use now is bit for bit the copy.
  bool matches() const;
};
