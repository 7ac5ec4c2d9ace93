// The ray-shooting spline grid of squared slowness and its lookup maps.
#pragma once

// Build the spline grid from the current velocity model.
void BLDRTGRD();
// Lay the lookup maps of the spline grid (once per run).
void BLDMAPRT();
