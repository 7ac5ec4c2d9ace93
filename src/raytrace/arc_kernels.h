// Element-wise arithmetic of the arc search, vectorised on the instruction set the
// velocity lookup runs on: every element computed exactly as the scalar expression.
#pragma once
#include "model/lookup_tables.h"
#include "shared/records.h"

// out[n] = float(double(base[n]) + double(c) * step[n]) for n < count.
void offset_points(const float* base, const float* step, double c, float* out, int count);
// out[j] = double(len[j]) / (double(v[j]) + v[j + 1]) for j < count; whether some v[j],
// j <= count, is 0 or below (the scalar search; on vector lanes arc_times_from makes them).
bool segment_quotients(const float* len, const float* v, double* out, int count);
// times[i - 1] = float(2 * s_i) for planes i = i1..i2, where s_i adds the quotients
// q[i - 1][0..nseg-1] in order, rounded to single precision after every addition.
void arc_times(const double (*q)[MAXPATH], int nseg, int i1, int i2, float* times);
// The same times from the velocities of the planes, v[i - 1][0..nseg], with the quotients
// of segment_quotients; i2 - i1 < MAXDIP. Needs AVX2 (any instruction set of the lookup
// but the scalar one).
void arc_times_from(const float* len, const float (*v)[MAXBATCH], int nseg, int i1, int i2, float* times);
// Whether some v[k], k < n, is 0 or below.
bool velocity_le_0(const float* v, int n);
// len[j] = float(sqrt(ex^2 + ey^2 + ez^2)), the differences ex = double(x[j + 1]) - x[j]
// and so on, for j < nseg; x, y and z have room for nseg + 4 values.
void segment_lengths(const float* x, const float* y, const float* z, float* len, int nseg);
// out[j] = sqrt(ex^2 + ey^2 + ez^2) * (1 / v[j] + 1 / v[j + 1]) in double precision, the
// differences as in segment_lengths, for j < nseg (nseg < MAXPATH).
void slowness_terms(const float* x, const float* y, const float* z, const float* v, double* out, int nseg);
