// Velocity lookup of many points at once: the same values, weights and stops as VEL3
// called point after point, vectorised across the points where the processor allows.
#pragma once
#include "model/lookup_tables.h"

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

// Lookups made by VEL3, VEL3BS, VELGRD and VEL3N since the count was last cleared
// (benchmarks report it).
extern long LOOKUP_COUNT;
