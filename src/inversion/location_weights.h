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
