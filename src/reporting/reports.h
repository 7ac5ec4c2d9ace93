// Report writers called by the run driver and by event location.
#pragma once
#include "reporting/adjustment_report.h"
#include "reporting/end_of_run.h"

#include "reporting/event_listing.h"
#include "reporting/residual_tables.h"
#include "reporting/summary_line.h"

