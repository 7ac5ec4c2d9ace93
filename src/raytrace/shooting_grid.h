// The ray-shooting spline grid of squared slowness and its lookup maps.
#pragma once
#include "shared/records.h"

// Nodes of the ray-shooting grid and their velocities. Layers 1..nzu of uu hold the
// first velocity set, nzu+1..2*nzu the second.
struct UMOD3D_t {
  int nxu, nyu, nzu;
  Table<float, MAXRTX> xu;
  Table<float, MAXRTY> yu;
  Table<float, MAXRTZ> zu;
  Table<float, MAXRTX, MAXRTY, 2 * MAXRTZ> uu;
};

// Frame of the grid: every shooting ray must stay inside it.
struct CADRE_t {
  float xfmin, xfmax, yfmin, yfmax, zfmin, zfmax;
};

// Position lookup maps of the grid: step i along an axis covers i*bld - xofrt .. + bld.
struct RTLOCATE_t {
  float xofrt, yofrt, zofrt;
  Table<int, MAXMAP> ixlocrt;
  Table<int, MAXMAP> iylocrt;
  Table<int, MAXMAP> izlocrt;
};

extern UMOD3D_t UMOD3D;
extern CADRE_t CADRE;
extern RTLOCATE_t RTLOCATE;

// Build the spline grid from the current velocity model.
void BLDRTGRD();
// Lay the lookup maps of the spline grid (once per run).
void BLDMAPRT();
// Cell of a point: -1 below the evaluation region along an axis, 0 above it.
void INTMAPRT(float x, float y, float z, int& ip, int& jp, int& kp);
