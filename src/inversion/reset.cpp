/*
 * Clears the sums and counters that one pass builds up, and restores the ray-search starting
 * values in the early passes. STRT has to run before any event of the pass adds to them. Pass 0
 * also derives the machine constants by repeated halving.
 */
#include "inversion/reset.h"

#include <cstring>

#include "shared/records.h"
#include "shared/textio.h"

namespace {
// Relative precision of double arithmetic, 2^-52, and the smallest sum of squares worth a
// Householder step, (smallest positive single) / eta^2 = 2^-45.
void machine_constants() {
  // Volatile makes each value be stored at its declared precision, so wider registers cannot
  // prolong the halving.
  volatile double e = 0.5;
  for (;;) {
    volatile double sum = 1.0 + e;
    if (!(sum > 1.0)) break;
    e = e / 2.0;
  }
  MACHIN.eta = float(2.0 * e);
  volatile float t = 0.5f, last = 0.5f;
  while (t > 0.0f) {
    last = t;
    t = t / 2.0f;
  }
  MACHIN.tol = float(double(last) / (double(MACHIN.eta) * MACHIN.eta));
  write("output.txt", "(/, \"  computed machine constants eta and tol:\", 2E16.6)", MACHIN.eta, MACHIN.tol);
}

template <class T>
void zero(T& t) {
  std::memset(static_cast<void*>(&t), 0, sizeof t);
}
}  // namespace

void STRT(int nit) {
  CONTRL_t& ct = CONTRL;
  SOLUTN_t& so = SOLUTN;
  MODINV_t& mi = MODINV;
  ct.nwrt = 0;
  ct.nswrt = 0;
  so.ssqr = so.ssqrw = so.ssqrwp = so.ssqrws = 0.0f;
  ct.wnobt = ct.wnobtp = ct.wnobts = 0.0f;
  for (int i = 1; i <= MAXPARI; ++i) {
    so.jsol(i) = 0;
    so.jpar(i) = 0;
    so.rhs(i) = 0.0f;
  }
  // Later passes keep the kdip and kcurv that ray tracing last stored.
  if (nit <= ct.nit1d) {
    const int mid = (ct.ndip + 1) / 2;
    for (int ne = 1; ne <= MAXEV; ++ne)
      for (int no = 1; no <= MAXOBS; ++no) FASTRC.kdip(no, ne) = mid;
    if (nit <= 0)
      for (int ne = 1; ne <= MAXEV; ++ne)
        for (int no = 1; no <= MAXOBS; ++no) FASTRC.kcurv(no, ne) = 1;
  }
  // gtg itself needs no clearing: accumulate_row zeroes each new packed row when khit is still 0,
  // so these counters and khit must be reset together.
  so.nsolve = 0;
  so.ngtg = 0;
  zero(mi.hit);
  zero(mi.khit);
  zero(mi.dtm);
  zero(mi.sepdtm);
  zero(mi.sepres);
  if (nit > 0) return;
  machine_constants();
}
