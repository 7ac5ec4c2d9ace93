// Report writers called by the run driver and by event location.
#pragma once

// Residual tables of event ne.
void OUTRES(int ne);
// Event listing of event ne with its readings.
void OUTLIS(int ne);
// Adjustment report of inversion step nit.
void OUTADJ(int nit, int istop, int ibackup);
// End-of-run reports and files.
void OUTEND();
// Per-event summary line of earthquake ne.
void OUT(int ne, int nit, int nwr, const float ser[3], const int axaz[3], const int axdip[3], float erh, float erz);
