/*
 * Turns one event's residuals, distances and a-priori weights into the weighted linear system of a
 * location step. WTHYP multiplies the three factors, counts the positive products and, given at
 * least four, normalises them and fills A, which LOCEQK then decomposes. The separation code
 * reuses the residual and distance factors for its final weights. The fit sums build up in the
 * shared CONTRL and SOLUTN records, which STRT clears.
 */
#include "inversion/location_weights.h"

#include <cmath>

#include "inversion/svd.h"
#include "shared/textio.h"

float residual_weight(float res) {
  const CONTRL_t& ct = CONTRL;
  const float a = std::fabs(res);
  float wr;
  if (a <= ct.rwlow) {
    wr = float(1.0 - (double(a) - ct.rwfull) * ct.wrsl1);
    if (wr > 1.0f) wr = 1.0f;
  } else if (ct.rwzero <= ct.rwlow) {
    wr = 0.0f;
  } else {
    wr = float(0.02f - (double(a) - ct.rwlow) * ct.wrsl2);
    if (wr < 0.0f) wr = 0.0f;
  }
  return wr;
}

float distance_weight(float delta) {
  const CONTRL_t& ct = CONTRL;
  // With dwnear 50 and delt2 150, a delta of 100 gives 1 - 50/100 = 0.5; the clamps hold the line
  // at 1 and 0 outside that range.
  float wd = float(1.0 - (double(delta) - ct.dwnear) / (double(ct.delt2) - ct.dwnear));
  if (wd > 1.0f) wd = 1.0f;
  if (wd < 0.0f) wd = 0.0f;
  return wd;
}

namespace {
// Items of the warning table: six per reading.
thread_local Item table_items[6 * MAXOBS];
thread_local float table_ttime[MAXOBS];

// The readings of an event that cannot be located, four to a line.
void warning_table(int ne, const Table<float, MAXOBS>& w) {
  const OBSERV_t& ob = OBSERV;
  write("output.txt",
        "(\" in WTHYP, event\", I5, \" HAS LESS THAN 4 READINGS WITH \", \"  NON-ZERO WEIGHT, SHOULD BE DELETED\")", ne);
  write("output.txt", "(1X, 4(\"sta ph   wt   res   ttime delta\", 2X))");
  const int nobs = EVENTS.kobs(ne);
  int n = 0;
  for (int no = 1; no <= nobs; ++no) {
    const bool sp = ob.iphs(no, ne) == 1;
    // An S reading's time is listed as stored; for the others the event's origin seconds are
    // subtracted first.
    table_ttime[no - 1] = sp ? ob.tobs(no, ne) : float(double(ob.tobs(no, ne)) - EVENTS.evsec(ne));
    table_items[n++] = make_item(ob.stn(ob.iobsta(no, ne)));
    table_items[n++] = make_item(sp ? "S" : "P");
    table_items[n++] = make_item(w(no));
    table_items[n++] = make_item(HYPINV.res(no));
    table_items[n++] = make_item(table_ttime[no - 1]);
    table_items[n++] = make_item(HYPINV.delta(no, ne));
  }
  if (n > 0) write_items("output.txt", "(4(1X, A4, 1X, A1, F6.2, F7.3, 2F6.2, 1X))", table_items, n);
  write("output.txt", "(/)");
}
}  // namespace

void WTHYP(int ne, int nobs, double* A, float& rmswt, int& nwr, Table<float, MAXOBS>& w) {
  const CONTRL_t& ct = CONTRL;
  const OBSERV_t& ob = OBSERV;
  const HYPINV_t& hy = HYPINV;
  nwr = 0;
  float S = 0.0f;
  for (int no = 1; no <= nobs; ++no) {
    w(no) = ob.obswt(no, ne);
    if (ob.iphs(no, ne) == 1) w(no) = float(double(w(no)) * ct.wtsp);
    const float wr = residual_weight(hy.res(no));
    const float wd = distance_weight(hy.delta(no, ne));
    w(no) = float(double(w(no)) * wr * wd);
    S = float(double(S) + w(no));
    if (w(no) > 0.0f) ++nwr;
  }
  // On this return A and rmswt keep their old contents and w stays unnormalised, so callers must
  // test nwr before using them.
  if (nwr < 4) {
    warning_table(ne, w);
    return;
  }
  // Makes the weights sum to nwr: 1, 1, 0.5, 0.5 sum to 3, so f = 4/3 and the new sum is 4.
  const float f = float(double(nwr) / S);
  float S2 = 0.0f, R = 0.0f;
  for (int no = 1; no <= nobs; ++no) {
    w(no) = float(double(w(no)) * f);
    S2 = float(double(S2) + double(w(no)) * w(no));
    const double wres = double(w(no)) * hy.res(no);
    R = float(double(R) + wres * wres);
    for (int k = 1; k <= 4; ++k) A[(no - 1) + SVD_NRA * (k - 1)] = double(w(no)) * hy.dthyp(no, k);
    A[(no - 1) + SVD_NRA * 4] = wres;
  }
  // Numerator and denominator both carry w squared, so the scaling by f cancels and equal weights
  // give the plain rms.
  rmswt = float(std::sqrt(double(R) / S2));
}

void add_weighted_fit(int ne, int no, float r, float w) {
  CONTRL_t& ct = CONTRL;
  SOLUTN_t& so = SOLUTN;
  // The weight enters once here, whereas the rows of A carry it on both sides and so square it in
  // the misfit.
  const double wr2 = double(w) * r * r;
  so.ssqrw = float(double(so.ssqrw) + wr2);
  ct.wnobt = float(double(ct.wnobt) + w);
  if (OBSERV.iphs(no, ne) == 1) {
    so.ssqrws = float(double(so.ssqrws) + wr2);
    ct.wnobts = float(double(ct.wnobts) + w);
  } else {
    so.ssqrwp = float(double(so.ssqrwp) + wr2);
    ct.wnobtp = float(double(ct.wnobtp) + w);
  }
}
