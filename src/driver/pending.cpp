// Routines of capabilities still to be built. Each does nothing; the comment names the
// capability that fills it. Remove a routine from here when its real body lands.
#include "driver/input.h"
#include "inversion/backup.h"
#include "inversion/damped_step.h"
#include "inversion/decision.h"
#include "inversion/derivatives.h"
#include "inversion/forward.h"
#include "inversion/location.h"
#include "inversion/reset.h"
#include "inversion/resolution.h"
#include "inversion/separation.h"
#include "model/frame.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "raytrace/ray_angles.h"
#include "raytrace/shooting_grid.h"
#include "reporting/reports.h"

// --- inversion ---
void PARSEP(int, int&) {}  // parameter separation

void MEDDER(int) {}  // shot weights

void VELADJ(int&) {}  // damped least-squares step

void DECIDE(int&, int) {}  // iteration decision

void VELBKU(int) {}  // backing up

void RESCOV() {}  // resolution and standard errors

// --- reports ---
void OUTRES(int) {}  // residual tables

void OUTLIS(int) {}  // event listing

void OUTADJ(int, int, int) {}  // adjustment report

void OUTEND() {}  // end-of-run reports

void OUT(int, int, int, const float*, const int*, const int*, float, float) {}  // summary line
