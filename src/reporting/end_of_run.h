// End-of-run reports and result files: OUTEND and its first sections.
#pragma once

// End-of-run reports and files, whatever ended the run.
void OUTEND();

// Sections of OUTEND, in the order it calls them.
void fit_summary();
void final_locations();
