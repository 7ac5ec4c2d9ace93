// The generation of the velocity grid, to tell whether results computed in it still hold.
#pragma once
#include "shared/records.h"

// Every change of the grid (map step, node counts and positions, node values of either
// set) is followed by model_changed() before anything looks a value up again: the lookup
// maps do it when they are laid, the model update and the back-up after they change node
// values, and reset() after it clears the grid. A generation is never given twice.
unsigned long model_generation();
void model_changed();

// The grid as results were computed in it. Checked builds keep a copy of the grid too and
// stop with a message when it no longer matches while the generation does: a change
// without model_changed() that could let a stale result be taken.
struct ModelSnapshot {
  unsigned long generation;  // 0: nothing taken
#if QV_BOUNDS_CHECK
  float bld;
  int nx, ny, nz;
  float grid[3 * MAXNODE];
  float vel[MAXNODE * MAXNODE * MAXLAY];
#endif

  // Take the grid in use now.
  void take();
  // Whether the grid in use now is the one taken.
  bool matches() const;
};
