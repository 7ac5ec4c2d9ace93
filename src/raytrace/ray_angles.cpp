#include "raytrace/ray_angles.h"

#include <cmath>

#include "shared/records.h"

namespace {
constexpr float TWOPI = 6.2831855f, PI = 3.1415927f, DEG = 57.29578f;

// atan(p / q) for p, q >= 0, with q = 0 taken as the limit pi/2 (p > 0).
inline float atan_ratio(float p, float q) {
  return q == 0.0f ? float(std::atan(HUGE_VAL)) : float(std::atan(double(p) / q));
}
}  // namespace

void AZTOA(float x1, float x2, float y1, float y2, float z1, float z2, float& az, float& toa) {
  const float dx = float(double(x2) - x1), dy = float(double(y2) - y1), dz = float(double(z2) - z1);
  if (dx == 0.0f && dy == 0.0f) {
    // No horizontal extent: no azimuth; straight down, straight up, or no segment at all.
    az = 0.0f;
    toa = dz < 0.0f ? 180.0f : 0.0f;
    return;
  }
  // Azimuth clockwise from north (+y) through east (-x).
  const float c = atan_ratio(std::fabs(dx), std::fabs(dy));
  float a;
  if (dx < 0.0f)
    a = dy >= 0.0f ? c : float(double(PI) - c);
  else
    a = dy < 0.0f ? float(double(c) + PI) : float(double(TWOPI) - c);
  az = float((double(a) - SHORTD.rotang) * DEG);
  if (SHORTD.azflip == 1) az = float(double(az) + 180.0);
  if (az > 360.0f) az = float(double(az) - 360.0);
  if (az < 0.0f) az = float(double(az) + 360.0);
  // Take-off angle from the downward vertical.
  const float h = float(std::sqrt(double(dx) * dx + double(dy) * dy));
  float b = atan_ratio(h, std::fabs(dz));
  if (dz < 0.0f) b = float(double(PI) - b);
  toa = float(double(b) * DEG);
}
