// End-of-run model reports: per velocity set the final model, hit counts, derivative weight
// sums and diagonal resolution (with the grid file fort.47); the parameter-index pairs of
// "nodes.out"; the covariance grid file "f45.txt"; the pseudo-bending statistics; the
// closing line.
#pragma once

void final_model_report(int s);
void parameter_index_pairs();
void covariance_grid();
void bending_statistics();
void closing_line();
