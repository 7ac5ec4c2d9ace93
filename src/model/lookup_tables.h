// Per-step tables of the velocity grid maps, laid once when the maps are built, and the
// kernels that look up many points at once from them.
#pragma once
#include "shared/records.h"

// One map step of one axis: the node it names, its neighbour for the interpolation, and
// what the fraction and the value position need. Step 0 stands for every position off
// the map (o == 0 there and only there).
struct MapStep {
  double g;   // position of the node
  double h;   // interval width the fraction divides by, as the scalar rule takes it
  int o;      // 1 + offset of the node's layer, row or column in vel
  int d;      // offset of the neighbour from the node in vel
  int node;   // node index
  int node2;  // neighbour index
};

// The same steps as the AVX-512 kernel reads them, in as few reads as possible: the
// node and neighbour positions in one 8-byte element (the width is their difference in
// double precision, taken the way round the scalar rule takes it), and the offset with
// the neighbour's side in one 4-byte element.
struct StepPositions {
  float g, gn;
};
// All the AVX2 kernel reads of a step, in one 16-byte element: the node position, the
// positions whose difference in double precision is the interval width (the neighbour's
// and the node's, the way round the scalar rule takes them), and the offset of the node
// in vel (-1 off the map).
struct alignas(16) StepEntry {
  float g, lo, hi;
  int o;
};
struct AxisSteps {
  MapStep s[MAXMAP + 1];
  StepPositions p[MAXMAP + 1];
  int od[MAXMAP + 1];  // 2 * (1 + offset of the node) + 1 if the neighbour is the next node; 0 off the map
  StepEntry e[MAXMAP + 1];
};

struct LOOKUP_t {
  AxisSteps x, y, z;
};
extern LOOKUP_t LOOKUP;

// The eight corner values of the cell of every node of both sets, in the order of the
// weights, with the neighbours VEL3 takes (the node below on the last node of an axis):
// the corners of the cell whose first corner is vel element b are CORNERS.v[8 * b ..].
// They are copies of vel, laid anew with every new generation of the grid.
struct CORNERS_t {
  alignas(32) float v[8 * MAXNODE * MAXNODE * MAXLAY];
};
extern CORNERS_t CORNERS;

// Lay the step tables from the maps and the node positions (called by BLDMAP).
void build_step_tables();
// Lay the corner table from the node values (called with every new generation).
void build_corner_table();

// Step of a position along an axis: (x + of) / bld rounded to single precision and
// truncated; 0 when below 1, beyond the map, or not a finite number. Dividing by a bld
// of exactly 1 is skipped: the quotient would be the same number.
[[gnu::always_inline]] inline int map_step(float x, float of, float bld) {
  const double q = double(x) + of;
  const float s = float(bld == 1.0f ? q : q / bld);
  if (!(s >= 1.0f && s < float(MAXMAP + 1))) return 0;
  return int(s);
}

// The eight trilinear weights of a point in the cell of its three steps, in corner order,
// as VEL3 rounds them.
[[gnu::always_inline]] inline void step_weights(float x, float y, float z, const MapStep& sx, const MapStep& sy,
                                                const MapStep& sz, float (&w)[8]) {
  const float fx = float((double(x) - sx.g) / sx.h);
  const float fy = float((double(y) - sy.g) / sy.h);
  const float fz = float((double(z) - sz.g) / sz.h);
  const double gx = 1.0 - fx, gy = 1.0 - fy, gz = 1.0 - fz;
  w[0] = float(gx * gy * gz);
  w[1] = float(double(fx) * gy * gz);
  w[2] = float(gx * fy * gz);
  w[3] = float(double(fx) * fy * gz);
  w[4] = float(gx * gy * fz);
  w[5] = float(double(fx) * gy * fz);
  w[6] = float(gx * fy * fz);
  w[7] = float(double(fx) * fy * fz);
}

// Room for points and values padded to a whole number of the widest vectors.
constexpr int LOOKUP_LANES = 8;
constexpr int MAXBATCH = (MAXPATH + LOOKUP_LANES - 1) / LOOKUP_LANES * LOOKUP_LANES;

// Kernel arguments: the grid constants of a batch.
struct BatchArgs {
  const float* x;
  const float* y;
  const float* z;
  float* v;
  float* w;          // if not null: weight c of point k at w[c * MAXBATCH + k]
  int n;             // points, a multiple of the kernel's vector width
  int layer;         // vel offset of the set's first layer
  float* v2;         // if not null: the values of the set at layer2 from the same cells
  int layer2;
  float xof, yof, zof, bld;
  const float* vel;      // vel(1, 1, 1)
  const float* corners;  // CORNERS.v
};

// Values of the n points, exactly as the scalar lookup gives them; false (values partly
// written) when some point is off the map.
bool lookup_avx512(const BatchArgs& a);
bool lookup_avx2(const BatchArgs& a);
bool lookup_scalar(const BatchArgs& a);
