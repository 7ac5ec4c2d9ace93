/*
 * Turns reals into the integers and hemisphere fields of the reports, with every scaled or rounded
 * value passing through the range checks of toward_zero.
 */
#include "reporting/coded_fields.h"

#include <climits>
#include <cmath>

#include "model/frame.h"

int toward_zero(double v) {
  // NaN fails both comparisons below and would reach the cast, which is undefined for it.
  if (std::isnan(v)) return INT_MIN;
  if (v >= 2147483647.0) return INT_MAX;
  if (v <= -2147483648.0) return INT_MIN;
  return int(v);
}

int rounded(float v, int f) { return toward_zero(float(double(v) * f + 0.5)); }

int truncated(float v, int f) { return toward_zero(double(v) * f); }

int nint(double v) { return toward_zero(std::round(v)); }

void normalise_origin(float evsec, int evmin, float& sec, int& min) {
  sec = evsec;
  min = evmin;
  // Negated so that NaN returns here too.
  if (!(std::fabs(sec) < 1.0e6f)) return;
  while (sec < 0.0f) {
    sec = float(double(sec) + 60.0);
    --min;
  }
  // Runs second because -1e-9 + 60 rounds to 60.0f; this step gives 0 and restores the minute.
  while (sec >= 60.0f) {
    sec = float(double(sec) - 60.0);
    ++min;
  }
}

void position(float x, float y, Hemi& lat, Hemi& lon) {
  int latd, lond;
  float latm, lonm;
  LATLON(x, y, latd, latm, lond, lonm);
  lat = hemisphere(latd, latm, "N", "S");
  // Longitude counts positive to the west.
  lon = hemisphere(lond, lonm, "W", "E");
}
