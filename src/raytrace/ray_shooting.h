// Ray shooting with paraxial correction, its fallback and the per-event angle files.
#pragma once
#include "raytrace/angle_files.h"

// Travel time of reading no of event ne by ray shooting (fallback: arcs and bending).
void TRVHET(int ne, int no, float& tt, int iprep);
