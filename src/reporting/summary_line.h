// Per-event summary line of an earthquake in "summary.txt".
#pragma once

// One integer-coded line with origin time, epicentre, depth, magnitude, reading counts,
// rms and error ellipse of earthquake ne after location in pass nit; the two header lines
// first whenever ne is 1.
void OUT(int ne, int nit, int nwr, const float ser[3], const int axaz[3], const int axdip[3], float erh, float erz);
