// Ray shooting with paraxial correction, its fallback and the per-event angle files.
#pragma once

// Travel time of reading no of event ne by ray shooting (fallback: arcs and bending).
void TRVHET(int ne, int no, float& tt, int iprep);
// Read the event's shooting angles from its angle file (iprep 1, or iterrai 2).
void PREPARAX(int ne, int nobs, int iprep);
// Write the event's shooting angles to its angle file.
void FINPARAX(int ne, int nobs);
