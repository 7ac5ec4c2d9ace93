// The per-event shooting-angle files: the start angles of every reading's last shooting
// ray, carried from one sweep over an event's readings to the next.
#pragma once
#include "shared/records.h"

// Source of the event being traced and the angles of its readings, per reading slot.
// tet from the downward vertical, phi from +x toward +y (radians); angsta the station
// (as a real) the angles belong to. -999 marks a missing entry.
struct PREPARE_t {
  float srcx, srcy, srcz;
  Table<float, MAXOBS> tet;
  Table<float, MAXOBS> phi;
  Table<float, MAXOBS> angsta;
};
inline thread_local PREPARE_t PREPARE;  // one per locating thread

constexpr float NO_ANGLE = -999.0f;

// Start a sweep over event ne: clear the angles of slots 1..nobs, read the event's angle
// file (iprep 1, or iterrai 2) and take the event's position as the source.
void PREPARAX(int ne, int nobs, int iprep);
// End a sweep over event ne: write the angles of slots 1..nobs to its angle file.
void FINPARAX(int ne, int nobs);
