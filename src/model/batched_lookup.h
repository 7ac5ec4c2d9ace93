// Velocity lookup of many points at once: the same values, weights and stops as VEL3
// called point after point, vectorised across the points where the processor allows.
#pragma once
#include "model/lookup_tables.h"
#include "model/velocity_grid.h"

// The instruction sets the batched lookup can run on; the best the processor has is
// chosen at the first lookup.
enum class LookupIsa { scalar, avx2, avx512 };
bool lookup_isa_supported(LookupIsa isa);
LookupIsa lookup_isa();
// Run the batched lookup on a given instruction set (tests and benchmarks); false, and no
// change, when the processor lacks it.
bool set_lookup_isa(LookupIsa isa);

// The points of one batch, x, y and z apart, with room for a whole last vector.
struct LookupPoints {
  alignas(64) float x[MAXBATCH];
  alignas(64) float y[MAXBATCH];
  alignas(64) float z[MAXBATCH];
};

// VEL3 of set iphs at points 0..n-1 (n <= MAXPATH) into v (room for MAXBATCH values):
// every value, WEIGHT afterwards, and the stop at the first point off the map are those
// of n calls of VEL3 in order. The padding of p is overwritten. Given room for
// 8 * MAXBATCH values, weights receives the eight weights of every point as WEIGHT.wv
// holds them after VEL3 (weight c of point k at weights[c * MAXBATCH + k]).
void VEL3N(int iphs, int n, LookupPoints& p, float* v, float* weights = nullptr);

// VEL3N of set iphs into v, and the values of the second set at the same points from the
// same cell searches into v2; WEIGHT and the stop are those of VEL3N(iphs, ...).
void VEL3N2(int iphs, int n, LookupPoints& p, float* v, float* v2);

// Whether VEL3 finds a cell for the point (else it stops the run there).
inline bool on_map(float x, float y, float z) {
  const float bld = VMOD3D.bld;
  return (LOOKUP.x.s[map_step(x, LOCATE.xof, bld)].o != 0) & (LOOKUP.y.s[map_step(y, LOCATE.yof, bld)].o != 0) &
         (LOOKUP.z.s[map_step(z, LOCATE.zof, bld)].o != 0);
}
// WEIGHT as VEL3(iphs, x, y, z) leaves it, for a point on the map; nothing counted.
void lookup_weight(int iphs, float x, float y, float z);

// Lookups made since the counts were last cleared (benchmarks report them): values
// looked up (one per point and set), and cell searches (one serves both sets in VEL3BS
// and VEL3N2). Each thread counts its own.
struct LOOKUP_COUNT_t {
  long values, cells;
};
inline thread_local LOOKUP_COUNT_t LOOKUP_COUNT = {0, 0};
