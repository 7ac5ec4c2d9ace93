// The adjustment report of an inversion step or a back-up, and its statistics helper.
#pragma once

// Report inversion step nit (after a model step, or after a back-up when ibackup >= 2) and
// save the fit statistics of the pass for the next F-test.
void OUTADJ(int nit, int istop, int ibackup);
// Standard deviation, mean and sum of squared deviations of the values that differ from
// skip; nval becomes their number.
void AVSD(float skip, const float* vals, int& nval, float& sd, float& av, float& ss);
