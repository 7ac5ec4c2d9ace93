// Azimuth and take-off angle of a ray at its source.
#pragma once

// Azimuth (from north, frame rotation removed) and take-off angle, degrees.
void AZTOA(float x1, float x2, float y1, float y2, float z1, float z2, float& az, float& toa);
