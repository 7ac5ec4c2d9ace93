// The fit lines that open the adjustment report and the end-of-run summary.
#pragma once

// The sum of squared residuals with the observation counts (three lines) to one file.
void write_fit_counts(const char* file);
// The weighted sum of squared residuals, the weighted count and the weighted rms, to the
// listing; the rms is 0 when the weighted count is 0.
void write_weighted_fit();
