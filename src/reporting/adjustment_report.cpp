#include "reporting/adjustment_report.h"

#include <cmath>

#include "reporting/coded_fields.h"
#include "reporting/fit_lines.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

constexpr const char* LISTING = "output.txt";
constexpr const char* SUMMARY = "itersum.txt";

constexpr const char* LAYER = R"~((/, " layer", I3, 5X, A5, " nodes", 10X, "z =", F7.1))~";


// The fit of the pass just located.
void fit_summary() {
  const CONTRL_t& c = CONTRL;
  const SOLUTN_t& so = SOLUTN;
  for (const char* f : {LISTING, SUMMARY}) write_fit_counts(f);
  float msum = 0.0f;
  for (int ne = 1; ne <= c.nevtot; ++ne) msum = float(double(msum) + SEPDAT.evmrms(ne));
  const double rms = std::sqrt(ratio_or_zero(so.ssqr, c.nobtot));
  const double mrms = std::sqrt(ratio_or_zero(msum, c.nobtot));
  write(LISTING, R"~((" rms residual =", F8.5, "   model rms =", F8.5))~", rms, mrms);
  write_weighted_fit();
}

// The statistics the next F-test compares against.
void save_statistics() {
  SOLUTN_t& so = SOLUTN;
  so.ssqrwo = so.ssqrw;
  so.mbl1 = so.nsolve;
  so.varo = so.var;
  so.varwo = so.varw;
  so.ndofo = so.ndof;
  so.wndofo = so.wndof;
}

// Current delays and last adjustments of the stations whose terms were solved for; an
// adjustment below the hit threshold is set to 0. With one velocity set there is no S-P
// term: it counts as hit 0 with adjustment 0.
void station_block() {
  const CONTRL_t& c = CONTRL;
  MODINV_t& mi = MODINV;
  const OBSERV_t& ob = OBSERV;
  write(LISTING, R"~((/, 6X, "STATION CORRECTIONS AND ADJUSTMENTS", /, " station  Pdelay Adjusted S-Pdelay Adjusted"))~");
  const bool sp = c.iuses == 2;
  for (int i = 1; i <= c.nsta; ++i) {
    const int kp = mi.nparv + i, ks = kp + c.nsta;
    const bool lowp = mi.hit(kp) < c.hitct;
    const bool lows = (sp ? mi.hit(ks) : 0.0f) < c.hitct;
    if (lowp && lows) continue;
    if (lowp) mi.dvadj(kp) = 0.0f;
    if (sp && lows) mi.dvadj(ks) = 0.0f;
    const float adjs = sp ? mi.dvadj(ks) : 0.0f;
    write(LISTING, R"~((1X, A4, 2(F10.7, F10.7)))~", ob.stn(i), ob.pdl(i), mi.dvadj(kp), ob.spdl(i), adjs);
  }
}

// One velocity type (1 first set, 2 Vp/Vs) of the report.
struct TypeView {
  int m;
  bool q;             // Q run: type 1 is Q
  const char* label;  // 5 characters
  // First model parameter of interior row j of interior layer k, less one.
  int r0(int j, int k) const {
    const MODINV_t& mi = MODINV;
    return (j - 2) * mi.nx2 + ((m - 1) * mi.nz2 + k - 2) * mi.nxy2;
  }
  float& dwsl(int k) const { return MODINV.dwsl((m - 1) * VMOD3D.nz + k); }
  // The model value of node (i, j, k) that the listings show.
  float value(int i, int j, int k) const {
    if (m == 2) return VMOD3D.vpvs(i, j, k);
    return q ? VMOD3D.qval(i, j, k) : VMOD3D.vel(i, j, k);
  }
  void header(int k) const { write(LISTING, LAYER, k, label, VMOD3D.zgrid(k)); }
};

// Derivative weight sums of the interior nodes, layer by layer; they are added to the
// layer sums.
void weight_sums(const TypeView& tv) {
  const VMOD3D_t& vm = VMOD3D;
  const MODINV_t& mi = MODINV;
  Table<float, MAXNODE> row{};
  write(LISTING, R"~((/, " DERIVATIVE WEIGHT SUM "))~");
  for (int k = 2; k <= vm.nz - 1; ++k) {
    tv.header(k);
    for (int j = 2; j <= vm.ny - 1; ++j) {
      const int r0 = tv.r0(j, k);
      for (int i = 1; i <= mi.nx2; ++i) {
        row(i) = mi.hit(r0 + i);
        tv.dwsl(k) = float(double(tv.dwsl(k)) + row(i));
      }
      row(mi.nx2 + 1) = 0.0f;
      write(LISTING, R"~((" 0.", 18F7.0))~", range(row.data(), mi.nx2 + 1));
    }
  }
}

// The last adjustments of the interior nodes, the edges shown as zeros.
void model_changes(const TypeView& tv) {
  const VMOD3D_t& vm = VMOD3D;
  const MODINV_t& mi = MODINV;
  const Table<float, MAXNODE> zeros{};
  Table<float, MAXNODE> row{};
  write(LISTING, R"~((/, "  velocity model changes"))~");
  for (int k = 2; k <= vm.nz - 1; ++k) {
    if (tv.dwsl(k) == 0.0f) continue;
    tv.header(k);
    write(LISTING, "(20F7.2)", range(zeros.data(), vm.nx));
    for (int j = 2; j <= vm.ny - 1; ++j) {
      const int r0 = tv.r0(j, k);
      for (int i = 1; i <= mi.nx2; ++i) row(i) = tv.q ? mi.dvadj2(r0 + i) : mi.dvadj(r0 + i);
      row(mi.nx2 + 1) = 0.0f;
      write(LISTING, R"~(("   0.00", 20F7.2))~", range(row.data(), mi.nx2 + 1));
    }
    write(LISTING, "(20F7.2)", range(zeros.data(), vm.nx));
  }
}

// The node values after the step, every node of the layers that were hit.
void corrected_model(const TypeView& tv) {
  const VMOD3D_t& vm = VMOD3D;
  Table<float, MAXNODE> row{};
  write(LISTING, tv.q ? R"~((/, " corrected Q model", /))~" : R"~((/, " corrected velocity model", /))~");
  for (int k = 2; k <= vm.nz - 1; ++k) {
    if (tv.dwsl(k) == 0.0f) continue;
    tv.header(k);
    for (int j = 1; j <= vm.ny; ++j) {
      for (int i = 1; i <= vm.nx; ++i) row(i) = tv.value(i, j, k);
      write(LISTING, tv.q ? "(20F7.1)" : "(20F7.2)", range(row.data(), vm.nx));
    }
  }
}

// Mean and spread of the interior node values per layer, and the variance of them all.
void depth_statistics(const TypeView& tv) {
  const VMOD3D_t& vm = VMOD3D;
  Table<float, (MAXNODE - 2) * (MAXNODE - 2)> vals;
  write(LISTING, R"~((/, "  STATISTICS, by Depth, excluding edge nodes"))~");
  int ntot = 0;
  float stot = 0.0f;
  for (int k = 2; k <= vm.nz - 1; ++k) {
    write(LISTING, R"~((/, " grid z=", F8.2, 5X, A5))~", vm.zgrid(k), tv.label);
    int n = 0;
    for (int j = 2; j <= vm.ny - 1; ++j)
      for (int i = 2; i <= vm.nx - 1; ++i) vals(++n) = tv.value(i, j, k);
    float sd, av, ss;
    AVSD(0.0f, vals.data(), n, sd, av, ss);
    write(LISTING, R"~(("  For ", I5, " gridpts, av=", F7.2, ", sd=", F7.3))~", n, av, sd);
    ntot += n;
    stot = float(double(stot) + ss);
  }
  const float variance = float(ratio_or_zero(stot, ntot));
  const float sd = float(std::sqrt(double(variance)));
  write(LISTING, tv.q ? R"~((/, " VARIANCE OF THIS Q MODEL"))~" : R"~((/, " VARIANCE OF THIS VELOCITY MODEL"))~");
  for (const char* f : {SUMMARY, LISTING})
    write(f, R"~(("  For all", I5, 1X, A5, " gridpts, variance=", F12.5, ", sd=", F10.3))~", ntot, tv.label, variance, sd);
}

}  // namespace

// The adjustment report: fit, station delays, weight sums (first step), model changes,
// corrected model and its statistics by depth.
void OUTADJ(int nit, int istop, int ibackup) {
  const CONTRL_t& c = CONTRL;
  MODINV_t& mi = MODINV;
  fit_summary();
  if (ibackup < 2) save_statistics();
  if (c.invdel != 0) station_block();
  if (mi.nparvi == 0) return;
  mi.nx1 = VMOD3D.nx - 1;
  mi.ny1 = VMOD3D.ny - 1;
  mi.nz1 = VMOD3D.nz - 1;
  for (int m = 1; m <= c.iuses; ++m) {
    if (m == 1 && c.iusep == 0) continue;
    const bool q = m == 1 && c.iuseq != 0;
    const TypeView tv{m, q, m == 2 ? "Vp/Vs" : q ? "Q    " : "P-Vel"};
    if (nit <= 1) weight_sums(tv);
    model_changes(tv);
    corrected_model(tv);
    depth_statistics(tv);
  }
}

// Mean, population standard deviation and sum of squared deviations of the values other
// than skip, summed in single precision in the order of the values.
void AVSD(float skip, const float* vals, int& nval, float& sd, float& av, float& ss) {
  float sum = 0.0f;
  int c = 0;
  for (int i = 0; i < nval; ++i) {
    if (vals[i] == skip) continue;
    sum = float(double(sum) + vals[i]);
    ++c;
  }
  const int n = nval;
  nval = c;
  if (c == 0) {
    sd = ss = av = 0.0f;
    return;
  }
  av = float(double(sum) / c);
  ss = 0.0f;
  for (int i = 0; i < n; ++i) {
    if (vals[i] == skip) continue;
    const double d = double(vals[i]) - av;
    ss = float(double(ss) + d * d);
  }
  sd = float(std::sqrt(double(ss) / c));
}
