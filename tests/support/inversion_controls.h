// Control values of the inversion weighting, shared by the separation tests and benchmark.
#pragma once
#include "shared/records.h"

namespace testing_support {

// Residual weight 1 up to 0.5 s, 0.02 at 1 s, 0 from 1.5 s; distance weight 1 up to dwnear,
// 0 at delt2; shot weight 1; inversion steps follow the pass; npari parameters that are
// their own model parameters.
inline void inversion_controls(int npari, float dwnear = 50.0f, float delt2 = 100.0f) {
  CONTRL_t& c = CONTRL;
  c.rwfull = 0.5f;
  c.rwlow = 1.0f;
  c.rwzero = 1.5f;
  c.wrsl1 = float(0.98f / 0.5);
  c.wrsl2 = float(0.02f / 0.5);
  c.dwnear = dwnear;
  c.delt2 = delt2;
  c.wtsht = 1.0f;
  c.nitmax = 1;
  MODINV.npari = npari;
  for (int m = 1; m <= npari; ++m) MODINV.ndpar(m) = m;
}

}  // namespace testing_support
