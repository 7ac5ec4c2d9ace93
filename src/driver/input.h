// Readers of the control, station, model, event and ray-shooting control files.
#pragma once
#include "shared/table.h"

// Read, check and echo the control file "CNTL".
void INPUT1();
// Read the station list "stns": origin, frame, stations.
void INPUT2();
// Read the velocity model "MOD": grid, fixed nodes, node values, parameter numbering, maps.
void INPUT3();
// Read the next event of file kfile (4 "EQKS", 7 "SHOT", 8 "BLAS") into slot ne.
void INPUT4(int ne, int kfile);
// Read the ray-shooting control file "RAYTRAC".
void INPUT5();
// Lower the event counts for an event of file kfile dropped from its slot in pass 0.
void lower_event_counts(int kfile);
