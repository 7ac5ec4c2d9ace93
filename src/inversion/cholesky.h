// Packed Cholesky factorisation and solution of the damped normal equations.
#pragma once

// Factorise the packed symmetric matrix a (order n) into L L' in ul, which may be a itself.
// The diagonal positions of ul hold 1/L(i,i). ier: 0, or 129 when a is not positive definite.
void LUDECP(const float* a, float* ul, int n, int& ier);
// Solve L L' x = b with the packed factor a from LUDECP; x may be b itself.
void LUELMP(const float* a, const float* b, int n, float* x);
