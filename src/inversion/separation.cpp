#include "inversion/separation.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "inversion/location_weights.h"
#include "inversion/packed.h"
#include "reporting/reports.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {
// Work storage of the separation, one for each thread: the matrix Q (transformed row,
// reading), the pivot vector and scalar of the current reflection, the non-zero model
// derivatives of each reading, and the column of each parameter in the event's rows.
struct SeparationWork {
  Table<float, MAXOBS, MAXOBS> Q;
  Table<float, MAXOBS> u;
  float up;
  std::vector<int> nzrow;  // rows of the non-zero derivatives, reading by reading
  int first[MAXOBS + 1];   // reading no's from first[no - 1] to first[no]
  std::vector<int> col;    // column of each parameter (0-based), -1 when untouched
};
thread_local SeparationWork W;

// What PARSEP hands from its separation to the in-order part, when it makes both itself.
thread_local EventRows own_rows;

// First value of column no of a table used like dtm (npari rows, one column per reading).
inline float* column(Table<float, MAXDTM>& t, int no) { return t.data() + long(no - 1) * MODINV.npari; }
inline const float* column(const Table<float, MAXDTM>& t, int no) { return t.data() + long(no - 1) * MODINV.npari; }

// The event's part of a table used like dtm, nobs columns, set to 0.
void clear_columns(Table<float, MAXDTM>& t, int nobs) {
  if (nobs > 0) std::memset(column(t, 1), 0, sizeof(float) * std::size_t(MODINV.npari) * std::size_t(nobs));
}

// A reading is usable when its residual, weight, distance and derivatives are all finite.
// One that is not gets weight 0, and its hypocentre and model derivatives are cleared, so
// nothing that is not a number reaches the rows of the normal equations.
bool usable(int no, int ne, const Table<float, MAXDTM>& dtm) {
  if (!std::isfinite(HYPINV.res(no)) || !std::isfinite(OBSERV.obswt(no, ne)) || !std::isfinite(HYPINV.delta(no, ne)))
    return false;
  for (int j = 1; j <= 4; ++j)
    if (!std::isfinite(HYPINV.dthyp(no, j))) return false;
  const float* d = column(dtm, no);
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
void final_weights(int ne, int nobs, Table<float, MAXDTM>& dtm, int& nwr, float& sumw) {
  Table<float, MAXOBS>& w = WTPARS.wtobs;
  nwr = 0;
  sumw = 0.0f;
  for (int no = 1; no <= nobs; ++no) {
    if (!usable(no, ne, dtm)) {
      w(no) = 0.0f;
      for (int j = 1; j <= 4; ++j) HYPINV.dthyp(no, j) = 0.0f;
      std::memset(column(dtm, no), 0, sizeof(float) * std::size_t(MODINV.npari));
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

// The parameters with a value in some reading's derivatives, increasing, as the columns of
// the rows: each reading's non-zero rows listed in W, W.col set for those parameters.
void touched_parameters(const Table<float, MAXDTM>& dtm, int nobs, std::vector<int>& params) {
  const int npari = MODINV.npari;
  W.col.assign(std::size_t(npari), -1);
  W.nzrow.clear();
  W.first[0] = 0;
  for (int no = 1; no <= nobs; ++no) {
    const float* d = column(dtm, no);
    for (int m = 0; m < npari; ++m)
      if (d[m] != 0.0f) {
        W.nzrow.push_back(m);
        W.col[std::size_t(m)] = 0;
      }
    W.first[no] = int(W.nzrow.size());
  }
  params.clear();
  for (int m = 0; m < npari; ++m)
    if (W.col[std::size_t(m)] == 0) {
      W.col[std::size_t(m)] = int(params.size());
      params.push_back(m + 1);
    }
}

// Householder separation of the weighted rows of earthquake or blast ne: the nobs-nh rows
// free of its hypocentre terms, over the parameters they touch.
void separate(int ne, int nobs, Table<float, MAXDTM>& dtm, SeparatedRows& out) {
  HYPINV_t& hy = HYPINV;
  const Table<float, MAXOBS>& w = WTPARS.wtobs;
  Table<float, MAXOBS, MAXOBS>& Q = W.Q;
  for (int c = 1; c <= nobs; ++c) {
    for (int r = 1; r <= nobs; ++r) Q(r, c) = 0.0f;
    Q(c, c) = w(c);
  }
  const int nh = ne > CONTRL.neqs ? 1 : 4;
  for (int j = 1; j <= nh; ++j)
    for (int no = 1; no <= nobs; ++no) hy.dthyp(no, j) = float(double(hy.dthyp(no, j)) * w(no));
  for (int j = 1; j <= nh; ++j) {
    for (int no = 1; no <= nobs; ++no) W.u(no) = hy.dthyp(no, j);
    H12(1, j, j + 1, nobs, W.u.data(), 1, W.up, hy.dthyp.data(), 1, MAXOBS, 4, Q.data(), 1, MAXOBS, nobs);
  }
  // Terms with a zero factor add nothing, so only the non-zero derivatives are visited.
  touched_parameters(dtm, nobs, out.params);
  const int nc = int(out.params.size());
  out.nrows = std::max(nobs - nh, 0);
  out.res.assign(std::size_t(out.nrows), 0.0f);
  out.g.assign(std::size_t(out.nrows) * std::size_t(nc), 0.0f);
  for (int k = 1; k <= out.nrows; ++k) {
    float& rk = out.res[std::size_t(k - 1)];
    float* g = out.g.data() + long(k - 1) * nc;
    for (int no = 1; no <= nobs; ++no) {
      const double q = Q(nh + k, no);
      if (q == 0.0) continue;
      rk = float(double(rk) + q * used_res(no));
      const float* d = column(dtm, no);
      for (int i = W.first[no - 1]; i < W.first[no]; ++i) {
        const int m = W.nzrow[std::size_t(i)];
        float& x = g[W.col[std::size_t(m)]];
        x = float(double(x) + q * d[m]);
      }
    }
  }
}

// The weighted rows MEDDER left for shot ne (sepres, sepdtm) over the parameters they
// touch; the work arrays are left zero.
void shot_rows(int ne, SeparatedRows& out) {
  MODINV_t& mi = MODINV;
  const int nobs = EVENTS.kobs(ne);
  touched_parameters(mi.sepdtm, nobs, out.params);
  const int nc = int(out.params.size());
  out.nrows = nobs;
  out.res.assign(std::size_t(nobs), 0.0f);
  out.g.assign(std::size_t(nobs) * std::size_t(nc), 0.0f);
  for (int no = 1; no <= nobs; ++no) {
    out.res[std::size_t(no - 1)] = mi.sepres(no);
    mi.sepres(no) = 0.0f;
    const float* d = column(mi.sepdtm, no);
    float* g = out.g.data() + long(no - 1) * nc;
    for (int i = W.first[no - 1]; i < W.first[no]; ++i) {
      const int m = W.nzrow[std::size_t(i)];
      g[W.col[std::size_t(m)]] = d[m];
    }
  }
  clear_columns(mi.dtm, nobs);
  clear_columns(mi.sepdtm, nobs);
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

void weigh_shot(int ne, Table<float, MAXDTM>& dtm, EventRows& out) {
  const Table<float, MAXOBS>& w = WTPARS.wtobs;
  const int nobs = EVENTS.kobs(ne);
  float sumw;
  final_weights(ne, nobs, dtm, out.nwr, sumw);
  if (out.nwr < 4) write("output.txt", R"((" ****** less than 4 readings with nonzero weights"))");
  scale_weights(ne, nobs, out.nwr, sumw);
  SeparatedRows& rows = out.rows;
  rows.nrows = nobs;
  rows.res.assign(std::size_t(nobs), 0.0f);
  float s2 = 0.0f, rr = 0.0f;
  for (int no = 1; no <= nobs; ++no) {
    const double wres = double(w(no)) * used_res(no);
    rows.res[std::size_t(no - 1)] = float(wres);
    rr = float(double(rr) + wres * wres);
    s2 = float(double(s2) + double(w(no)) * w(no));
  }
  EVENTS.evrmsw(ne) = root_ratio(rr, s2);
  write("output.txt", R"((" explosion ", I3, "; weighted rms residual =", F7.3))", ne, EVENTS.evrmsw(ne));
  // The weighted rows over the parameters with a derivative; a zero weight leaves zeros.
  touched_parameters(dtm, nobs, rows.params);
  const int nc = int(rows.params.size());
  rows.g.assign(std::size_t(nobs) * std::size_t(nc), 0.0f);
  for (int no = 1; no <= nobs; ++no) {
    const float* d = column(dtm, no);
    float* g = rows.g.data() + long(no - 1) * nc;
    for (int i = W.first[no - 1]; i < W.first[no]; ++i) {
      const int m = W.nzrow[std::size_t(i)];
      g[W.col[std::size_t(m)]] = float(double(w(no)) * d[m]);
    }
  }
  clear_columns(dtm, nobs);
}

void MEDDER(int ne) {
  MODINV_t& mi = MODINV;
  EventRows& e = own_rows;
  weigh_shot(ne, mi.dtm, e);
  CONTRL.nswrt += e.nwr;
  // The rows wait in sepres and sepdtm for the separation.
  const int nobs = EVENTS.kobs(ne), nc = int(e.rows.params.size());
  clear_columns(mi.sepdtm, nobs);
  for (int no = 1; no <= nobs; ++no) {
    mi.sepres(no) = e.rows.res[std::size_t(no - 1)];
    float* out = column(mi.sepdtm, no);
    const float* g = e.rows.g.data() + long(no - 1) * nc;
    for (int c = 0; c < nc; ++c) out[e.rows.params[std::size_t(c)] - 1] = g[c];
  }
}

void separate_event(int ne, Table<float, MAXDTM>& dtm, EventRows& out) {
  const int nobs = EVENTS.kobs(ne);
  out.rmax = 0.0f;
  out.rows.nrows = 0;
  out.rows.params.clear();
  out.rows.res.clear();
  out.rows.g.clear();
  float sumw;
  final_weights(ne, nobs, dtm, out.nwr, sumw);
  if (out.nwr < 4) {
    clear_columns(dtm, nobs);
    return;
  }
  scale_weights(ne, nobs, out.nwr, sumw);
  for (int no = 1; no <= nobs; ++no) out.rmax = std::fmax(out.rmax, std::fabs(used_res(no)));
  if (CONTRL.nitmax > 0) separate(ne, nobs, dtm, out.rows);
  clear_columns(dtm, nobs);
}

void add_event_rows(int ne, int& nwr, const EventRows& e, MatrixLanes* lanes) {
  const CONTRL_t& ct = CONTRL;
  const int nobs = EVENTS.kobs(ne);
  const bool shot = ne > ct.neqs + ct.nbls;
  if (!shot) {
    nwr = e.nwr;
    if (nwr < 4) {
      write("output.txt", R"((" ****** less than 4 readings with nonzero weights", /, 20X, "SKIP TO NEXT EVENT *********"))");
      OUTRES(ne);
      return;
    }
    if (double(e.rmax) > 3.0 * ct.rwlow) OUTRES(ne);
    CONTRL.nwrt += nwr;
    if (ct.nitmax <= 0) return;
  }
  statistics(ne, nobs);
  std::shared_ptr<MatrixRows> m = number_rows(e.rows);
  if (lanes)
    lanes->add(std::move(m));
  else
    add_to_matrix(*m, 0, 1);
  float& mrms = SEPDAT.evmrms(ne);
  mrms = 0.0f;
  for (float r : e.rows.res) mrms = float(double(mrms) + double(r) * r);
  const float model_rms = root_ratio(mrms, nobs);
  if (shot)
    write("output.txt", R"(("  ** total rms =", F8.5, "  **  model rms =", F8.5, " **"))", SEPDAT.evtrms(ne), model_rms);
  else
    write("output.txt", R"((5X, "nwr=", I3, ", ", "** total rms =", F8.5, "  **  model rms =", F8.5, " **"))", nwr,
          SEPDAT.evtrms(ne), model_rms);
  if (double(SEPDAT.evtrms(ne)) >= 2.0 * ct.rwfull) OUTRES(ne);
}

void separate_and_add(int ne, int& nwr, MatrixLanes* lanes) {
  const CONTRL_t& ct = CONTRL;
  EventRows& e = own_rows;
  if (ne > ct.neqs + ct.nbls)
    shot_rows(ne, e.rows);
  else
    separate_event(ne, MODINV.dtm, e);
  add_event_rows(ne, nwr, e, lanes);
}

void PARSEP(int ne, int& nwr) { separate_and_add(ne, nwr, nullptr); }
