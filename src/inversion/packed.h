// Positions in the packed symmetric matrices (the normal matrix and its undamped copy).
#pragma once

// Position of element (i, j), i >= j, in the lower triangle stored row by row.
inline long gtg_pos(long i, long j) { return i * (i - 1) / 2 + j; }
