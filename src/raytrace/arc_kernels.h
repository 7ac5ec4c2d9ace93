// Element-wise arithmetic of the arc search, vectorised on the instruction set the
// velocity lookup runs on: every element computed exactly as the scalar expression.
#pragma once

// out[n] = float(double(base[n]) + double(c) * step[n]) for n < count.
void offset_points(const float* base, const float* step, double c, float* out, int count);
// out[j] = double(len[j]) / (double(v[j]) + v[j + 1]) for j < count; whether some v[j],
// j <= count, is 0 or below.
bool segment_quotients(const float* len, const float* v, double* out, int count);
