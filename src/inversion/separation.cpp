#include "inversion/separation.h"

#include <cmath>
#include <cstring>

#include "inversion/location_weights.h"
#include "inversion/packed.h"
#include "reporting/reports.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {
// Work storage of the separation: the matrix Q (transformed row, reading), the pivot
// vector and scalar of the current reflection, and the list of the non-zero entries of
// one separated row.
Table<float, MAXOBS, MAXOBS> Q;
Table<float, MAXOBS> u;
float up;
Table<int, MAXPARI> rowidx;
Table<int, MAXPARI> rowsol;
// The non-zero model derivatives of each reading: their rows, column by column (nnz(no)
// entries for reading no from position (no-1)*npari + 1).
Table<int, MAXDTM> nzrow;
Table<int, MAXOBS> nnz;
const bool registered = register_zero<Q, u, up, rowidx, rowsol, nzrow, nnz>();

// First value of column no of a table used like dtm (npari rows, one column per reading).
inline float* column(Table<float, MAXDTM>& t, int no) { return t.data() + long(no - 1) * MODINV.npari; }

// The event's part of a table used like dtm, nobs columns, set to 0.
void clear_columns(Table<float, MAXDTM>& t, int nobs) {
  if (nobs > 0) std::memset(column(t, 1), 0, sizeof(float) * std::size_t(MODINV.npari) * std::size_t(nobs));
}

// A reading is usable when its residual, weight, distance and derivatives are all finite.
// One that is not gets weight 0, and its hypocentre and model derivatives are cleared, so
// nothing that is not a number reaches the rows of the normal equations.
bool usable(int no, int ne) {
  if (!std::isfinite(HYPINV.res(no)) || !std::isfinite(OBSERV.obswt(no, ne)) || !std::isfinite(HYPINV.delta(no, ne)))
    return false;
  for (int j = 1; j <= 4; ++j)
    if (!std::isfinite(HYPINV.dthyp(no, j))) return false;
  const float* d = column(MODINV.dtm, no);
  for (int m = 0; m < MODINV.npari; ++m)
    if (!std::isfinite(d[m])) return false;
  return true;
}

// The residual of reading no as the statistics take it: 0 when it is not a number.
inline float used_res(int no) {
  const float r = HYPINV.res(no);
  return std::isfinite(r) ? r : 0.0f;
}

// Final weights of event ne: a-priori weight times residual and distance weight; nwr counts
// the readings with a weight above 0, sumw is the sum of the weights.
void final_weights(int ne, int nobs, int& nwr, float& sumw) {
  Table<float, MAXOBS>& w = WTPARS.wtobs;
  nwr = 0;
  sumw = 0.0f;
  for (int no = 1; no <= nobs; ++no) {
    if (!usable(no, ne)) {
      w(no) = 0.0f;
      for (int j = 1; j <= 4; ++j) HYPINV.dthyp(no, j) = 0.0f;
      std::memset(column(MODINV.dtm, no), 0, sizeof(float) * std::size_t(MODINV.npari));
      continue;
    }
    const float wr = residual_weight(HYPINV.res(no));
    const float wd = distance_weight(HYPINV.delta(no, ne));
    w(no) = float(double(OBSERV.obswt(no, ne)) * wr * wd);
    sumw = float(double(sumw) + w(no));
    if (w(no) > 0.0f) ++nwr;
  }
}

// Scale the weights by nwr/sumw (times wtsht for explosions); a zero sum scales by 0.
void scale_weights(int ne, int nobs, int nwr, float sumw) {
  float f = sumw != 0.0f ? float(double(nwr) / sumw) : 0.0f;
  if (ne > NTEMP.neqs0) f = float(double(f) * CONTRL.wtsht);
  if (!std::isfinite(f)) f = 0.0f;
  for (int no = 1; no <= nobs; ++no) WTPARS.wtobs(no) = float(double(WTPARS.wtobs(no)) * f);
}

// sqrt(num/den), 0 when den is 0.
inline float root_ratio(double num, double den) { return den != 0.0 ? float(std::sqrt(num / den)) : 0.0f; }

// Fit statistics of the event over all its readings, weight 0 included.
void statistics(int ne, int nobs) {
  CONTRL_t& ct = CONTRL;
  SOLUTN_t& so = SOLUTN;
  float& trms = SEPDAT.evtrms(ne);
  trms = 0.0f;
  for (int no = 1; no <= nobs; ++no) {
    const float r = used_res(no), w = WTPARS.wtobs(no);
    trms = float(double(trms) + double(r) * r);
    add_weighted_fit(ne, no, r, w);
    const double rs = ne > NTEMP.neqs0 ? double(r) * std::sqrt(double(ct.wtsht)) : double(r);
    so.ssqr = float(double(so.ssqr) + rs * rs);
  }
  trms = root_ratio(trms, nobs);
}

// Apply the reflection of the current pivot to the ncv columns of c.
void reflect(int lpivot, int l1, int m, const float* uv, float upv, double b, float* c, int ice, int icv, int ncv) {
  for (int j = 1; j <= ncv; ++j) {
    float* cj = c + long(j - 1) * icv;
    auto el = [&](int i) -> float& { return cj[long(i - 1) * ice]; };
    double sm = double(el(lpivot)) * upv;
    for (int i = l1; i <= m; ++i) sm += double(el(i)) * uv[i - 1];
    if (sm == 0.0) continue;
    sm *= b;
    el(lpivot) = float(double(el(lpivot)) + sm * upv);
    for (int i = l1; i <= m; ++i) el(i) = float(double(el(i)) + sm * uv[i - 1]);
  }
}

// Add separated row k (sepres(k), column k of sepdtm) to the normal equations.
void accumulate_row(int k) {
  MODINV_t& mi = MODINV;
  SOLUTN_t& so = SOLUTN;
  const float* g = column(mi.sepdtm, k);
  int n = 0;
  for (int m = 1; m <= mi.npari; ++m) {
    if (g[m - 1] == 0.0f) continue;
    int& kh = mi.khit(mi.ndpar(m));
    if (kh <= 0) {
      ++so.nsolve;
      so.jsol(m) = so.nsolve;
      for (long p = so.ngtg + 1; p <= so.ngtg + so.nsolve; ++p) so.gtg.at(p) = 0.0f;
      so.ngtg += so.nsolve;
    }
    ++kh;
    float& r = so.rhs(so.jsol(m));
    r = float(double(r) + double(mi.sepres(k)) * g[m - 1]);
    rowidx(++n) = m;
    rowsol(n) = so.jsol(m);
  }
  // Each pair of the row once, the diagonal once; every element gets one addition per
  // row, so the order within the row does not change the sums.
  float* gtg = so.gtg.data();
  for (int p = 1; p <= n; ++p) {
    const double gp = g[rowidx(p) - 1];
    const int sp = rowsol(p);
    for (int q = 1; q <= p; ++q) {
      float& e = gtg[gtg_pos(sp, rowsol(q)) - 1];
      e = float(double(e) + gp * g[rowidx(q) - 1]);
    }
  }
}

// Householder separation of the weighted rows of earthquake or blast ne: the nobs-nh rows
// of sepres and sepdtm that are free of its hypocentre terms.
void separate(int ne, int nobs) {
  MODINV_t& mi = MODINV;
  HYPINV_t& hy = HYPINV;
  const Table<float, MAXOBS>& w = WTPARS.wtobs;
  for (int c = 1; c <= nobs; ++c) {
    for (int r = 1; r <= nobs; ++r) Q(r, c) = 0.0f;
    Q(c, c) = w(c);
  }
  const int nh = ne > CONTRL.neqs ? 1 : 4;
  for (int j = 1; j <= nh; ++j)
    for (int no = 1; no <= nobs; ++no) hy.dthyp(no, j) = float(double(hy.dthyp(no, j)) * w(no));
  for (int j = 1; j <= nh; ++j) {
    for (int no = 1; no <= nobs; ++no) u(no) = hy.dthyp(no, j);
    H12(1, j, j + 1, nobs, u.data(), 1, up, hy.dthyp.data(), 1, MAXOBS, 4, Q.data(), 1, MAXOBS, nobs);
  }
  // Terms with a zero factor add nothing, so only the non-zero derivatives are visited.
  const int npari = mi.npari;
  for (int no = 1; no <= nobs; ++no) {
    const float* d = column(mi.dtm, no);
    int* rows = &nzrow.at(long(no - 1) * npari + 1);
    int n = 0;
    for (int m = 0; m < npari; ++m)
      if (d[m] != 0.0f) rows[n++] = m;
    nnz(no) = n;
  }
  for (int k = 1; k <= nobs - nh; ++k) {
    float* out = column(mi.sepdtm, k);
    for (int no = 1; no <= nobs; ++no) {
      const double q = Q(nh + k, no);
      if (q == 0.0) continue;
      mi.sepres(k) = float(double(mi.sepres(k)) + q * used_res(no));
      const float* d = column(mi.dtm, no);
      const int* rows = &nzrow.at(long(no - 1) * npari + 1);
      for (int n = 0; n < nnz(no); ++n) out[rows[n]] = float(double(out[rows[n]]) + q * d[rows[n]]);
    }
  }
}
}  // namespace

// The reflection that zeroes u(l1..m) against u(lpivot), applied to c and c2 (mode 1).
void H12(int mode, int lpivot, int l1, int m, float* u, int iue, float& up, float* c, int ice, int icv, int ncv,
         float* c2, int ice2, int icv2, int ncv2) {
  if (lpivot < 1 || lpivot >= l1 || l1 > m) return;
  float cl = std::fabs(u[lpivot - 1]);
  for (int j = l1; j <= m; ++j) cl = std::fmax(std::fabs(u[j - 1]), cl);
  if (cl <= 0.0f) return;
  const float clinv = float(1.0 / cl);
  double sm = double(u[lpivot - 1]) * clinv;
  sm *= sm;
  for (int j = l1; j <= m; ++j) {
    const double t = double(u[j - 1]) * clinv;
    sm += t * t;
  }
  const float sm1 = float(sm);
  cl = float(double(cl) * std::sqrt(double(sm1)));
  if (u[lpivot - 1] > 0.0f) cl = -cl;
  up = float(double(u[lpivot - 1]) - cl);
  u[lpivot - 1] = cl;
  if (ncv <= 0) return;
  double b = double(up) * u[lpivot - 1];
  if (b >= 0.0) return;
  b = 1.0 / b;
  reflect(lpivot, l1, m, u, up, b, c, ice, icv, ncv);
  reflect(lpivot, l1, m, u, up, b, c2, ice2, icv2, ncv2);
}

void MEDDER(int ne) {
  MODINV_t& mi = MODINV;
  const Table<float, MAXOBS>& w = WTPARS.wtobs;
  const int nobs = EVENTS.kobs(ne);
  int nwr;
  float sumw;
  final_weights(ne, nobs, nwr, sumw);
  if (nwr < 4) write("output.txt", R"((" ****** less than 4 readings with nonzero weights"))");
  scale_weights(ne, nobs, nwr, sumw);
  CONTRL.nswrt += nwr;
  float s2 = 0.0f, rr = 0.0f;
  for (int no = 1; no <= nobs; ++no) {
    const double wres = double(w(no)) * used_res(no);
    mi.sepres(no) = float(wres);
    rr = float(double(rr) + wres * wres);
    s2 = float(double(s2) + double(w(no)) * w(no));
  }
  EVENTS.evrmsw(ne) = root_ratio(rr, s2);
  write("output.txt", R"((" explosion ", I3, "; weighted rms residual =", F7.3))", ne, EVENTS.evrmsw(ne));
  for (int no = 1; no <= nobs; ++no) {
    float* out = column(mi.sepdtm, no);
    const float* d = column(mi.dtm, no);
    for (int m = 0; m < mi.npari; ++m) out[m] = float(double(w(no)) * d[m]);
  }
  clear_columns(mi.dtm, nobs);
}

void PARSEP(int ne, int& nwr) {
  const CONTRL_t& ct = CONTRL;
  MODINV_t& mi = MODINV;
  const int nobs = EVENTS.kobs(ne);
  const bool shot = ne > ct.neqs + ct.nbls;
  int nrows = nobs;
  if (!shot) {
    float sumw;
    final_weights(ne, nobs, nwr, sumw);
    if (nwr < 4) {
      write("output.txt", R"((" ****** less than 4 readings with nonzero weights", /, 20X, "SKIP TO NEXT EVENT *********"))");
      OUTRES(ne);
      clear_columns(mi.dtm, nobs);
      return;
    }
    scale_weights(ne, nobs, nwr, sumw);
    float rmax = 0.0f;
    for (int no = 1; no <= nobs; ++no) rmax = std::fmax(rmax, std::fabs(used_res(no)));
    if (double(rmax) > 3.0 * ct.rwlow) OUTRES(ne);
    CONTRL.nwrt += nwr;
    if (ct.nitmax <= 0) {
      clear_columns(mi.dtm, nobs);
      return;
    }
    separate(ne, nobs);
    nrows = nobs - (ne > ct.neqs ? 1 : 4);
  }
  statistics(ne, nobs);
  for (int k = 1; k <= nrows; ++k) accumulate_row(k);
  float& mrms = SEPDAT.evmrms(ne);
  mrms = 0.0f;
  clear_columns(mi.dtm, nobs);
  clear_columns(mi.sepdtm, nobs);
  for (int no = 1; no <= nobs; ++no) {
    mrms = float(double(mrms) + double(mi.sepres(no)) * mi.sepres(no));
    mi.sepres(no) = 0.0f;
  }
  const float model_rms = root_ratio(mrms, nobs);
  if (shot)
    write("output.txt", R"(("  ** total rms =", F8.5, "  **  model rms =", F8.5, " **"))", SEPDAT.evtrms(ne), model_rms);
  else
    write("output.txt", R"((5X, "nwr=", I3, ", ", "** total rms =", F8.5, "  **  model rms =", F8.5, " **"))", nwr,
          SEPDAT.evtrms(ne), model_rms);
  if (double(SEPDAT.evtrms(ne)) >= 2.0 * ct.rwfull) OUTRES(ne);
}
