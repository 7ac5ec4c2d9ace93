#include "inversion/cholesky.h"

#include <cmath>

// Square-root factorisation, row by row over the packed lower triangle. Every product of
// the dot products is formed in double and each new value rounded to single precision.
void LUDECP(const float* a, float* ul, int n, int& ier) {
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

// Forward substitution (skipping the leading zeros of b), then back substitution.
void LUELMP(const float* a, const float* b, int n, float* x) {
  long ip = 1;
  int iw = 0;
  for (int i = 1; i <= n; ++i) {
    float t = b[i - 1];
    if (iw != 0) {
      ip = ip + iw - 1;
      for (int k = iw; k <= i - 1; ++k) {
        t = float(double(t) - double(a[ip - 1]) * double(x[k - 1]));
        ++ip;
      }
    } else {
      if (t != 0.0f) iw = i;
      ip = ip + i - 1;
    }
    x[i - 1] = float(double(t) * double(a[ip - 1]));
    ++ip;
  }
  for (int ii = n; ii >= 1; --ii) {
    --ip;
    long is = ip;
    float t = x[ii - 1];
    int kk = n;
    for (int k = ii + 1; k <= n; ++k) {
      t = float(double(t) - double(a[is - 1]) * double(x[kk - 1]));
      --kk;
      is = is - kk;
    }
    x[ii - 1] = float(double(t) * double(a[is - 1]));
  }
}
