// Integer-coded report fields: reals printed as counts of 1/f units, whole degrees, origin
// times brought into the minute, and positions under hemisphere letters.
#pragma once
#include <cmath>

// Integer part, toward zero, of v*f + 0.5 with the sum rounded to single precision first
// (negative values move toward zero at the half: -12.345 minutes give -1234 hundredths).
int rounded(float v, int f);
// Integer part, toward zero, of v*f.
int truncated(float v, int f);
// Nearest integer, halves away from zero.
int nint(double v);
// a/b, or 0 when there is nothing to divide by: every printed quotient of the reports.
inline double ratio_or_zero(double a, double b) { return b == 0.0 ? 0.0 : a / b; }
// Integer part toward zero of a value that may lie outside the integer range: such values
// (and NaN) give the extreme integers, which every report field prints as asterisks.
int toward_zero(double v);

// Origin seconds brought into 0..60 by steps of 60 that move the minute by one; the hour
// is left alone, so the minute may leave 0..59. Seconds of a million or more (in
// magnitude) are left as they are: no minute could hold them, and their field overflows.
void normalise_origin(float evsec, int evmin, float& sec, int& min);

// Degrees and minutes as printed: absolute values and the hemisphere letter, which is the
// second letter (south, east) when the degrees or the minutes are negative.
struct Hemi {
  int deg;
  const char* letter;
  float min;
};
inline Hemi hemisphere(int deg, float min, const char* pos, const char* neg) {
  const bool negative = deg < 0 || min < 0.0f;
  return {deg < 0 ? -deg : deg, negative ? neg : pos, std::fabs(min)};
}
// Latitude (N/S) and longitude (W/E) of model position x, y.
void position(float x, float y, Hemi& lat, Hemi& lon);
