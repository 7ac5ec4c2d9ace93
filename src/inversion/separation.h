// Parameter separation and the normal equations.
#pragma once

// Separate the hypocentre terms of event ne and add its rows; nwr readings with weight above 0.
void PARSEP(int ne, int& nwr);
// Weights and weighted rows of shot ne.
void MEDDER(int ne);
// Householder reflection of algorithm H12, mode 1: construct from u(lpivot), u(l1..m) and
// apply to the ncv columns of c and the ncv2 columns of c2 (element i of column j at
// (j-1)*icv + (i-1)*ice). iue is not used.
void H12(int mode, int lpivot, int l1, int m, float* u, int iue, float& up, float* c, int ice, int icv, int ncv,
         float* c2, int ice2, int icv2, int ncv2);
