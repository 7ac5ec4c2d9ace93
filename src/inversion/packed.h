// Positions in the packed symmetric matrices (the normal matrix and its undamped copy).
#pragma once

// Position of element (i, j) in the lower triangle stored row by row: a(a-1)/2 + b with
// a = max(i, j), b = min(i, j).
inline long gtg_pos(long i, long j) {
  const long a = i > j ? i : j, b = i > j ? j : i;
  return a * (a - 1) / 2 + b;
}
