// Report writers called by the run driver and by event location.
#pragma once
#include "reporting/end_of_run.h"  // OUTEND

#include "reporting/event_listing.h"
#include "reporting/residual_tables.h"
#include "reporting/summary_line.h"

// Adjustment report of inversion step nit.
void OUTADJ(int nit, int istop, int ibackup);
