// Singular value decomposition of a small dense matrix with right-hand sides carried
// through the left transformations, and the plane rotation it uses.
#pragma once

// Row capacity of the matrices handed to FKSVD (columns are 100 doubles apart) and of V.
constexpr int SVD_NRA = 100;
constexpr int SVD_NRV = 4;

// Decompose A(1..m, 1..n) = U diag(q) V^T, replacing the right-hand sides A(., n+1..n+p)
// by U^T b; q sorted descending. Returns 0, or the index of the singular value whose QR
// sweeps did not converge (the failure is written to "output.txt"; q, V, A are then scratch).
int FKSVD(double* A, float* q, float* V, int nra, int nrv, int m, int n, int p, int withu, int withv);

// Rotate the pairs (x(i), y(i)), i = 1..k, by the plane rotation (c, s).
void HYROT(int nd, float* x, float* y, float c, float s, int k);
