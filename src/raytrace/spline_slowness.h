// Squared slowness and its derivatives from the cubic B-spline of the ray-shooting grid.
#pragma once
#include "shared/table.h"

// Partial sums handed from one member of the B-spline family to the next.
struct SPLINES1_t {
  float tz2;
  Table<float, 4, 4> cz;   // block reduced along z with the value weights
  Table<float, 4, 4> czd;  // block reduced along z with the first-derivative weights
};
struct SPLINES2_t {
  float ty2;
  Table<float, 4> wy;  // value weights of ty
};
struct SPLINES3_t {
  Table<float, 4> wyd;  // first-derivative weights of ty
};
// One set per locating thread.
inline thread_local SPLINES1_t SPLINES1;
inline thread_local SPLINES2_t SPLINES2;
inline thread_local SPLINES3_t SPLINES3;

using SplBlock = Table<float, 4, 4, 4>;
using SplPlane = Table<float, 4, 4>;

// x stage: the cubic in tx of four values with value, first- and second-derivative weights.
float BSP1(float tx, float r1, float r2, float r3, float r4);
float BSP1X1(float tx, float r1, float r2, float r3, float r4);
float BSP1X2(float tx, float r1, float r2, float r3, float r4);
// y stage: reduce a 4 x 4 plane along its second index, then the x stage.
float BSP2(float tx, float ty, const SplPlane& c);
float BSP2T1(float tx, float ty, const SplPlane& c);
float BSP2T2(float tx, float ty, const SplPlane& c);
float BSP2A(float tx, const SplPlane& c);
float BSP2S1(float tx, const SplPlane& c);
float BSP2S2(float tx, const SplPlane& c);
float BSP2ST(float tx, const SplPlane& c);
float BSP2T1A(float tx, const SplPlane& c);
// The spline of a 4 x 4 x 4 block and its partial derivatives in the cell fractions.
// Call BSP3 first; BSP3T1 before BSP3ST and BSP3TV; BSP3V1 before BSP3SV and BSP3TV.
float BSP3(float tx, float ty, float tz, const SplBlock& c);
float BSP3S1(float tx, float ty, float tz);
float BSP3T1(float tx, float ty, float tz);
float BSP3V1(float tx, float ty, float tz, const SplBlock& c);
float BSP3S2(float tx, float ty, float tz);
float BSP3T2(float tx, float ty, float tz);
float BSP3V2(float tx, float ty, float tz, const SplBlock& c);
float BSP3ST(float tx, float ty, float tz);
float BSP3SV(float tx, float ty, float tz);
float BSP3TV(float tx, float ty, float tz);

// Squared slowness u at a point of velocity set iphs (1 the second set), with its gradient
// (ider >= 1) and second derivatives (ider >= 2). ier 108..113 when the point lies outside
// the evaluation region (x below, x above, y below, ...); the outputs are then untouched.
void VITEST(int iphs, float x, float y, float z, float& u, float& ux, float& uy, float& uz, float& uxx,
            float& uyy, float& uzz, float& uxy, float& uxz, float& uyz, int ider, int& ier);
