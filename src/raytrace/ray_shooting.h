// Ray shooting with paraxial correction, its fallback and the per-event angle files.
#pragma once
#include "raytrace/angle_files.h"
#include "shared/records.h"

// Travel time of reading no of event ne by ray shooting (fallback: arcs and bending).
void TRVHET(int ne, int no, float& tt, int iprep);

// What tracing leaves in the ray-shooting records for the steps after it: the angle table
// and the S time awaiting its P leg. Work made on another thread hands them to the thread
// that goes on; an event's sweeps change the first nobs entries of the table only.
struct ShootingCarry {
  PREPARE_t prepare;
  int ne, no;
  float ts;
};
ShootingCarry shooting_carry();
void resume_shooting(const ShootingCarry& c, int nobs = MAXOBS);
