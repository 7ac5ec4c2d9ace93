// Per-iteration reset of the accumulators.
#pragma once

// Clear the per-pass accumulators before pass nit (and set the machine constants in pass 0).
void STRT(int nit);
