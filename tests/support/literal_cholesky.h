// Reference packed Cholesky factorisation in the plain loop order, one element after
// another; the production factorisation must give the same bits. (The one-column solve
// LUELMP is itself the plain loop and serves as the reference of the many-column solve.)
// And the vector codes of the solver that this processor can run, for the tests to
// choose each in turn.
#pragma once
#include <cmath>
#include <vector>

#include "inversion/cholesky.h"

namespace testing_support {

// Square-root factorisation, row by row over the packed lower triangle. Every product of
// the dot products is formed in double and each new value rounded to single precision.
inline void literal_LUDECP(const float* a, float* ul, int n, int& ier) {
  const float rn = float(1.0 / (16.0 * double(n)));
  ier = 0;
  long ip = 1;
  for (int i = 1; i <= n; ++i) {
    const long iq = ip;
    long ir = 1;
    for (int j = 1; j <= i; ++j) {
      float x = a[ip - 1];
      if (j > 1) {
        for (long k = iq; k < ip; ++k) {
          x = float(double(x) - double(ul[k - 1]) * double(ul[ir - 1]));
          ++ir;
        }
      }
      if (j == i) {
        if (double(a[ip - 1]) + double(x) * double(rn) <= double(a[ip - 1])) {
          ier = 129;
          return;
        }
        ul[ip - 1] = float(1.0 / std::sqrt(double(x)));
      } else {
        ul[ip - 1] = float(double(x) * double(ul[ir - 1]));
      }
      ++ip;
      ++ir;
    }
  }
}

// The vector codes of the solver this processor runs: plain x86-64 always, AVX2 and
// AVX-512 when it has them.
inline std::vector<SolverIsa> solver_isas() {
  std::vector<SolverIsa> v{SolverIsa::plain};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) v.push_back(SolverIsa::avx2);
  if (__builtin_cpu_supports("avx512f")) v.push_back(SolverIsa::avx512);
  return v;
}

// Calls body(isa) with each of them chosen in turn, then goes back to the processor's choice.
template <class F>
void for_each_solver_isa(F&& body) {
  for (SolverIsa isa : solver_isas()) {
    SOLVER_USE(isa);
    body(isa);
  }
  SOLVER_USE(SolverIsa::best);
}

}  // namespace testing_support
