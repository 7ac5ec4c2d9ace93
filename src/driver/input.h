// Readers of the control, station, model, event and ray-shooting control files.
#pragma once
#include <string>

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
// Refuse an input value: " ******* INPUT ERROR in <where>: <name> = <value><why>; STOP"
// in "output.txt" (where: the file and line, "stns line 3"), then a stop (status 3) whose
// reason says the same.
[[noreturn]] void refuse(const std::string& where, const std::string& name, float value, const std::string& why);
// Largest size of a reading time, an origin's seconds or a station delay (s): far beyond
// any local event.
constexpr float MAX_SECONDS = 1.0e5f;
inline bool within_seconds(float t) { return t >= -MAX_SECONDS && t <= MAX_SECONDS; }
// Refuse a time or delay beyond MAX_SECONDS in size.
[[noreturn]] void refuse_seconds(const std::string& where, const std::string& name, float t);
// Refuse a latitude (or longitude, when not latitude) whose minutes are 60 or more in
// size, or whose degrees and minutes combined (total, in minutes) lie beyond 90 (180)
// degrees. name: "latitude", or "origin latitude"; cols: " (columns 7-14)", or "".
void check_position(const std::string& where, const std::string& name, const std::string& cols,
                    const std::string& min_cols, bool latitude, double total, float minutes);
// Lower the event counts for an event of file kfile dropped from its slot in pass 0.
void lower_event_counts(int kfile);
