#include "inversion/svd.h"

#include <cmath>

#include "shared/records.h"
#include "shared/textio.h"

namespace {
// QR sweeps allowed per singular value before the decomposition is given up.
constexpr int MAXSWEEP = 75;

// |a| with the sign of b; b = 0 counts as positive.
inline float sign(float a, float b) { return b >= 0.0f ? std::fabs(a) : -std::fabs(a); }

// Square root of a sum formed in double, rounded to single precision.
inline float root(double v) { return float(std::sqrt(v)); }

// Householder pivot from the sum of squares s: g = -sign(sqrt(s), f), h = g (f - g), and the
// pivot element becomes f - g.
inline void householder(double& pivot, float s, float& g, float& h) {
  const float f = float(pivot);
  g = -sign(root(s), f);
  h = float(double(g) * (double(f) - g));
  pivot = double(f) - g;
}

// Work storage of one decomposition.
thread_local float e[SVD_NRA + 1];
thread_local float ucol1[SVD_NRA], ucol2[SVD_NRA];

struct Mat {
  double* a;
  double& operator()(int i, int j) const { return a[(i - 1) + SVD_NRA * (j - 1)]; }
};
struct VMat {
  float* v;
  float& operator()(int i, int j) const { return v[(i - 1) + SVD_NRV * (j - 1)]; }
  float* col(int j) const { return v + SVD_NRV * (j - 1); }
};

// The rotation that turns (f, h) into (z, 0): z = sqrt(f^2 + h^2), c = f/z, s = h/z.
inline float givens(float f, float h, float& c, float& s) {
  const float z = root(double(f) * f + double(h) * h);
  c = float(double(f) / z);
  s = float(double(h) / z);
  return z;
}

// Rotate columns j1 and j2 of U (rows 1..m, held in A) on single-precision copies.
void rotate_u(const Mat& a, int m, int j1, int j2, float c, float s) {
  for (int r = 1; r <= m; ++r) {
    ucol1[r - 1] = float(a(r, j1));
    ucol2[r - 1] = float(a(r, j2));
  }
  HYROT(SVD_NRA, ucol1, ucol2, c, s, m);
  for (int r = 1; r <= m; ++r) {
    a(r, j1) = ucol1[r - 1];
    a(r, j2) = ucol2[r - 1];
  }
}

// Rotate rows r1 and r2 of every right-hand side by (c, s).
void rotate_rhs(const Mat& a, int n, int p, int r1, int r2, float c, float s) {
  for (int j = n + 1; j <= n + p; ++j) {
    const float y = float(a(r1, j));
    const float z = float(a(r2, j));
    a(r1, j) = double(y) * c + double(z) * s;
    a(r2, j) = -double(y) * s + double(z) * c;
  }
}
}  // namespace

void HYROT(int, float* x, float* y, float c, float s, int k) {
  for (int i = 0; i < k; ++i) {
    const float t = x[i];
    x[i] = float(double(c) * t + double(s) * y[i]);
    y[i] = float(double(c) * y[i] - double(s) * t);
  }
}

int FKSVD(double* A, float* qv, float* V, int, int, int m, int n, int p, int withu, int withv) {
  const Mat a{A};
  const VMat v{V};
  float* q = qv - 1;  // q[1..n]
  const bool wu = (withu & 1) != 0, wv = (withv & 1) != 0;
  const float tol = MACHIN.tol;

  // Householder reduction to bidiagonal form.
  float g = 0.0f, x = 0.0f, s, f, h;
  for (int i = 1; i <= n; ++i) {
    e[i] = g;
    const int l = i + 1;
    q[i] = 0.0f;
    s = 0.0f;
    for (int j = i; j <= m; ++j) s = float(s + a(j, i) * a(j, i));
    if (s >= tol) {
      householder(a(i, i), s, g, h);
      q[i] = g;
      for (int j = l; j <= n + p; ++j) {
        s = 0.0f;
        for (int k = i; k <= m; ++k) s = float(s + a(k, i) * a(k, j));
        f = float(double(s) / h);
        for (int k = i; k <= m; ++k) a(k, j) = a(k, j) + double(f) * a(k, i);
      }
    }
    const float y = float(double(std::fabs(q[i])) + std::fabs(e[i]));
    if (y > x) x = y;
    if (i == n) break;
    g = 0.0f;
    s = 0.0f;
    for (int j = l; j <= n; ++j) s = float(s + a(i, j) * a(i, j));
    if (s >= tol) {
      householder(a(i, l), s, g, h);
      for (int j = l; j <= n; ++j) e[j] = float(a(i, j) / h);
      for (int j = l; j <= m; ++j) {
        s = 0.0f;
        for (int k = l; k <= n; ++k) s = float(s + a(j, k) * a(i, k));
        if (std::fabs(s) < 1e-25f) s = 0.0f;
        for (int k = l; k <= n; ++k) a(j, k) = a(j, k) + double(s) * e[k];
      }
    }
  }
  const float eps = float(double(MACHIN.eta) * x);

  // Accumulation of the right transformations.
  if (wv) {
    for (int i = n; i >= 1; --i) {
      if (i < n && e[i + 1] != 0.0f) {
        h = float(a(i, i + 1) * e[i + 1]);
        for (int j = i + 1; j <= n; ++j) {
          s = 0.0f;
          for (int k = i + 1; k <= n; ++k) s = float(s + a(i, k) * v(k, j));
          s = float(double(s) / h);
          for (int k = i + 1; k <= n; ++k) v(k, j) = float(v(k, j) + double(s) * a(i, k));
        }
      }
      for (int j = 1; j <= n; ++j) v(i, j) = 0.0f;
      v(i, i) = 1.0f;
    }
  }

  // Accumulation of the left transformations into A.
  if (wu) {
    for (int i = n; i >= 1; --i) {
      const int l = i + 1;
      for (int j = l; j <= n; ++j) a(i, j) = 0.0;
      g = q[i];
      if (g != 0.0f) {
        if (i < n) {
          h = float(a(i, i) * g);
          for (int j = l; j <= n; ++j) {
            s = 0.0f;
            for (int k = l; k <= m; ++k) s = float(s + a(k, i) * a(k, j));
            f = float(double(s) / h);
            for (int k = i; k <= m; ++k) a(k, j) = a(k, j) + double(f) * a(k, i);
          }
        }
        g = float(1.0 / g);
      }
      for (int j = i; j <= m; ++j) a(j, i) = a(j, i) * g;
      a(i, i) = a(i, i) + 1.0;
    }
  }

  // Diagonalisation of the bidiagonal matrix.
  float c, y, z;
  for (int k = n; k >= 1; --k) {
    int sweeps = 0;
    for (;;) {
      int l = k;
      bool cancel = false;
      for (; l >= 1; --l) {
        if (l == 1 || std::fabs(e[l]) <= eps) break;  // e(1) is 0 by construction
        if (std::fabs(q[l - 1]) <= eps) {
          cancel = true;
          break;
        }
      }
      if (cancel) {
        c = 0.0f;
        s = 1.0f;
        const int l1 = l - 1;
        for (int i = l; i <= k; ++i) {
          f = float(double(s) * e[i]);
          e[i] = float(double(c) * e[i]);
          if (std::fabs(f) <= eps) break;
          g = q[i];
          h = root(double(f) * f + double(g) * g);
          q[i] = h;
          c = float(double(g) / h);
          s = float(-double(f) / h);
          if (wu) rotate_u(a, m, l1, i, c, s);
          rotate_rhs(a, n, p, l1, i, c, s);
        }
      }
      z = q[k];
      if (l == k) break;
      if (++sweeps > MAXSWEEP) {
        write("output.txt", "(\" *** FKSVD: singular value\", I3, \" not converged after\", I4, \" QR sweeps ***\")",
              k, MAXSWEEP);
        return k;
      }
      // Shift from the bottom 2 x 2 minor.
      x = q[l];
      y = q[k - 1];
      g = e[k - 1];
      h = e[k];
      f = float(((double(y) - z) * (double(y) + z) + (double(g) - h) * (double(g) + h)) / (2.0 * h * y));
      g = root(double(f) * f + 1.0);
      f = float(((double(x) - z) * (double(x) + z) + double(h) * (double(y) / (double(f) + sign(g, f)) - h)) / x);
      // QR sweep.
      c = 1.0f;
      s = 1.0f;
      for (int i = l + 1; i <= k; ++i) {
        g = e[i];
        y = q[i];
        h = float(double(s) * g);
        g = float(double(c) * g);
        e[i - 1] = givens(f, h, c, s);
        f = float(double(x) * c + double(g) * s);
        g = float(-double(x) * s + double(g) * c);
        h = float(double(y) * s);
        y = float(double(y) * c);
        if (wv) HYROT(SVD_NRV, v.col(i - 1), v.col(i), c, s, n);
        q[i - 1] = givens(f, h, c, s);
        f = float(double(c) * g + double(s) * y);
        x = float(-double(s) * g + double(c) * y);
        if (wu) rotate_u(a, m, i - 1, i, c, s);
        rotate_rhs(a, n, p, i - 1, i, c, s);
      }
      e[l] = 0.0f;
      e[k] = f;
      q[k] = x;
    }
    if (z < 0.0f) {
      q[k] = -z;
      if (wv)
        for (int j = 1; j <= n; ++j) v(j, k) = -v(j, k);
    }
  }

  // Sort into descending order; among equal values the later one moves up.
  for (int i = 1; i <= n; ++i) {
    float t = -1.0f;
    int kmax = i;
    for (int j = i; j <= n; ++j)
      if (q[j] >= t) {
        t = q[j];
        kmax = j;
      }
    if (kmax == i) continue;
    const float tq = q[kmax];
    q[kmax] = q[i];
    q[i] = tq;
    if (wv)
      for (int r = 1; r <= n; ++r) {
        const float tv = v(r, kmax);
        v(r, kmax) = v(r, i);
        v(r, i) = tv;
      }
    if (wu)
      for (int r = 1; r <= m; ++r) {
        const float tu = float(a(r, kmax));
        a(r, kmax) = a(r, i);
        a(r, i) = tu;
      }
    for (int j = n + 1; j <= n + p; ++j) {
      const float tb = float(a(kmax, j));
      a(kmax, j) = a(i, j);
      a(i, j) = tb;
    }
  }
  return 0;
}
