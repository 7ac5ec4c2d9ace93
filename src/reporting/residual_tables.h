// Residual tables of one event: a compact table in "output.txt" and, while it is open,
// one line per reading in "residuals.txt".
#pragma once

// Readings of event ne with their final weights, residuals, observed and computed times.
void OUTRES(int ne);
