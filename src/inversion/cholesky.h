// Packed Cholesky factorisation and solution of the damped normal equations.
#pragma once

// Factorise the packed symmetric matrix a (order n) into L L' in ul, which may be a itself.
// The diagonal positions of ul hold 1/L(i,i). ier: 0, or 129 when a is not positive definite.
// n is at most the capacity of the normal matrix (5000). Large orders are factorised on
// thread_count() threads, with the same bits as on one.
void LUDECP(const float* a, float* ul, int n, int& ier);

// The vector code LUDECP and LUELMP_COLUMNS run: by default the best the processor has.
// Tests choose each one in turn (only one the processor has) to check that all give the
// same bits.
enum class SolverIsa { best, avx512, avx2, plain };
void SOLVER_USE(SolverIsa isa);
// Solve L L' x = b with the packed factor a from LUDECP; x may be b itself.
void LUELMP(const float* a, const float* b, int n, float* x);

// Most right-hand sides LUELMP_COLUMNS solves at once.
constexpr int LUELMP_MAXCOLS = 32;
// Solve L L' x = b for ncol right-hand sides at once, in place: column c (0-based) holds
// its n values from x[c * ldx]. Each column gets the same bits as LUELMP gives it alone.
// Several threads may solve their own columns with the same factor at once.
void LUELMP_COLUMNS(const float* a, int n, int ncol, float* x, long ldx);
