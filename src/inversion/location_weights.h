// Weights of the readings of the event being located.
#pragma once
#include "shared/records.h"

// Weight the readings of event ne, count those with non-zero weight (nwr) and, with at
// least four, normalise the weights and fill the weighted location matrix A (row capacity
// 100, columns: origin time, x, y, z, residual) and the weighted rms.
void WTHYP(int ne, int nobs, double* A, float& rmswt, int& nwr, Table<float, MAXOBS>& w);

// Distance weight: 1 up to dwnear, falling linearly to 0 at delt2.
float distance_weight(float delta);

// Residual weight: 1 up to rwfull, 0.02 at rwlow, 0 at rwzero (or 0 from rwlow on).
float residual_weight(float res);

// Add one reading's weighted squared residual w r^2 and its weight w to the run's weighted
// fit sums, of all readings and of its phase; each sum is rounded once, after its addition.
void add_weighted_fit(int ne, int no, float r, float w);
