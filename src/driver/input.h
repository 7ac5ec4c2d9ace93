// Readers of the control, station, model, event and ray-shooting control files; time stamps.
#pragma once
#include <ctime>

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
// Local date (dd-Mon-yyyy) and time (hh:mm:ss).
void DATETIME(Text<11>& date, Text<8>& time);
// The date and time texts of DATETIME for a given broken-down local time.
void format_datetime(const std::tm& t, Text<11>& date, Text<8>& time);
