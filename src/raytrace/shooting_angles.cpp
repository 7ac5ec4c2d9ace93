/*
 * Turns the miss of a shot ray into angle corrections and extrapolates a slowly converging angle
 * sequence to its limit. The two entry points share no state: the search loop in TRVHET calls the
 * first after a shot and the second, once per angle, when nine past angles are on record. The
 * extrapolation works in place, shortening its buffer pass by pass until neighbouring values agree
 * or too few remain, so the caller passes a scratch copy.
 */
#include "raytrace/shooting_angles.h"

#include <cmath>

void TIRAJU(float& dtet, float& dphi, float xst, float yst, float xps, float yps, float dxdphi, float dydphi,
            float dxdtet, float dydtet) {
  constexpr float TINY = 1.0e-8f;
  const float ex = float(double(xst) - xps);
  const float ey = float(double(yst) - yps);
  // Determinant of ex = dxdphi*dphi + dxdtet*dtet and ey = dydphi*dphi + dydtet*dtet, solved below
  // by Cramer's rule.
  const float det = float(double(dydtet) * dxdphi - double(dydphi) * dxdtet);
  if (std::fabs(det) > TINY) {
    dphi = float((double(ex) * dydtet - double(ey) * dxdtet) / det);
    dtet = float((double(ey) * dxdphi - double(ex) * dydphi) / det);
    return;
  }
  // Singular system: each angle from one component of the miss.
  if (std::fabs(dxdphi) > TINY) dphi = float(double(ex) / dxdphi);
  else if (std::fabs(dxdtet) > TINY) dphi = float(double(ex) / dxdtet);
  else dphi = 0.0f;
  if (std::fabs(dydtet) > TINY) dtet = float(double(ey) / dydtet);
  else if (std::fabs(dydphi) > TINY) dtet = float(double(ey) / dydphi);
  else dtet = 0.0f;
}

namespace {
constexpr float INF = 1.0e35f;

// 1/(a - b), or INF when a = b.
inline float inv_diff(float a, float b) { return a == b ? INF : float(1.0 / (double(a) - b)); }

// One pass of the epsilon algorithm over s(1..n): the eps4 column replaces s from position 1.
// Returns the new length.
int epsilon_pass(float* s1, int n) {
  // The starting columns read s[1] to s[4], so n must be at least 4.
  float* s = s1 - 1;  // 1-based
  float a1 = inv_diff(s[4], s[3]);
  float b = inv_diff(s[2], s[1]);
  // a1 and c1 hold first-column entries, d2 and e2 neighbouring second-column ones, f3 a
  // third-column one.
  float c1, d2, e2, f3;
  int flag;
  if (s[3] == s[2]) {
    c1 = INF;
    d2 = s[2];
    e2 = s[3];
    f3 = INF;
    flag = 0;
  } else {
    c1 = float(1.0 / (double(s[3]) - s[2]));
    d2 = (c1 == b) ? INF : float(double(s[2]) + 1.0 / (double(c1) - b));
    if (a1 == c1) {
      e2 = INF;
      f3 = c1;
      flag = d2 < INF ? 1 : 0;
    } else {
      e2 = float(double(s[3]) + 1.0 / (double(a1) - c1));
      f3 = (e2 == d2) ? INF : float(double(c1) + 1.0 / (double(e2) - d2));
      flag = 0;
    }
  }
  int k0 = 4;
  for (int i = 5; i <= n; ++i) {
    // Output j trails i by at least 4, so s[j] never overwrites an input still to be read. For 2,
    // 1.5, 1.25, 1.125, 1.0625, d2, e2 and b all become 1, t is 0, and s[1] takes e2 = 1, the
    // limit.
    const int j = i - k0;
    int newflag = 0;
    float c1n = INF;
    float g = 0.0f, t;
    b = s[i - 1];
    enum { ST5, ST6, ST8, ST9 } go;
    if (s[i] == s[i - 1]) {
      go = ST5;
    } else {
      c1n = float(1.0 / (double(s[i]) - s[i - 1]));
      if (a1 >= INF) {
        go = ST8;
      } else {
        g = float(double(c1n) - a1);
        go = ST5;
        bool step4 = true;
        // Nearly equal first-column entries make the difference lose digits; the flag switches the
        // next step to the singular formula.
        if (std::fabs(g) <= 1.0e-4f * double(std::fabs(c1n))) {
          newflag = 1;
          if (g == 0.0f) {
            b = INF;
            g = a1;
            go = (e2 >= INF) ? ST9 : ST6;
            step4 = false;
          }
        }
        if (step4) {
          b = float(double(s[i - 1]) + 1.0 / g);
          // Almost total cancellation leaves only rounding noise, so the pass ends with the j - 1
          // values already finished.
          if (std::fabs(b) < 1.0e-5f * double(std::fabs(s[i - 1])) && b != 0.0f) return j - 1;
        }
      }
    }
    if (go == ST5) {
      t = float(double(b) - e2);
      if (t == 0.0f) {
        go = ST8;
      } else {
        g = float(double(a1) + 1.0 / t);
        go = ST6;
      }
    }
    bool infinite = false;
    if (go == ST6) {
      if (flag) {
        if (e2 < INF) {
          t = float(double(d2) / (double(e2) - d2) + double(b) / (double(e2) - b) +
                    double(s[i - 2]) / (double(s[i - 2]) - e2));
          if (1.0 + t == 0.0) {
            infinite = true;
          } else {
            s[j] = float(double(e2) * t / (1.0 + t));
          }
        } else {
          s[j] = float(double(b) + d2 - s[i - 2]);
        }
      } else {
        t = float(double(g) - f3);
        if (t == 0.0f) {
          infinite = true;
        } else {
          s[j] = float(double(e2) + 1.0 / t);
          if (std::fabs(s[j]) < 1.0e-5f * double(std::fabs(e2)) && s[j] != 0.0f) return j - 1;
          infinite = !(e2 < INF);
        }
      }
    } else {
      if (go == ST8) g = INF;
      newflag = 0;
      s[j] = e2;
      infinite = !(e2 < INF);
    }
    if (infinite) {
      s[j] = INF;
      k0 = i;  // the output restarts at position 1 after an infinite value
    }
    a1 = c1n;
    d2 = e2;
    e2 = b;
    f3 = g;
    flag = newflag;
  }
  return n - k0;
}
}  // namespace

void TEAS(float* seq, int nseq, float& slim, float epst, int& ier) {
  if (nseq < 10) {
    ier = -1;
    return;
  }
  int n = nseq;
  for (;;) {
    n = epsilon_pass(seq, n);
    int count = 0;
    for (int i = 1; i <= n - 1; ++i) {
      const float d = std::fabs(float(double(seq[i - 1]) - seq[i]));
      // The tolerance is absolute up to magnitude 1 and relative above: with epst 0.001, values
      // near 2.5 may differ by 0.0025.
      const bool close = d <= epst || (std::fabs(seq[i]) > 1.0f && d <= double(epst) * std::fabs(seq[i]));
      count = close ? count + 1 : 0;
      // Three close pairs in a row mean four agreeing values; one wide gap restarts the count.
      if (count == 3) {
        slim = seq[i - 1];
        ier = 0;
        return;
      }
    }
    if (n < 1 || n > 50) {
      ier = -1;
      return;
    }
    // A pass removes at least four values, so ten shrink to six, then two, and the loop ends.
    if (n < 6) {
      slim = seq[n - 1];
      ier = 1;
      return;
    }
  }
}
