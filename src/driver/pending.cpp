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
#include "inversion/separation.h"
#include "model/frame.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "raytrace/ray_angles.h"
#include "raytrace/ray_shooting.h"
#include "raytrace/shooting_grid.h"
#include "reporting/reports.h"

// --- ray shooting ---
void TRVHET(int, int, float&, int) {}  // ray-shooting driver

void PREPARAX(int, int, int) {}  // shooting-angle files

void FINPARAX(int, int) {}  // shooting-angle files



