#include "inversion/damped_step.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "inversion/cholesky.h"
#include "inversion/packed.h"
#include "model/model_snapshot.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

constexpr const char* LISTING = "output.txt";
constexpr const char* SUMMARY = "itersum.txt";

// Kept between steps for the damping adjustment: the ratio c1 of the first step and the
// damping it proposes later, per velocity type.
struct DAMPC1_t {
  Table<float, 2> c1;
  Table<float, 2> dampc1;
};
DAMPC1_t DAMPC1;
const bool registered = register_zero<DAMPC1>();

// Solution statistics of one class of parameters.
struct ClassStat {
  int n;
  float sum, nsq, mean, var, norm;
};

// New solution index per old one during the selection by hit count (0: dropped).
Table<int, MAXPARI> newidx;

// Parameter type of model parameter p: 1 first velocity set, 2 Vp/Vs, 3 station delay.
int param_type(int p) {
  int t = (p - 1) / MODINV.ninner + 1;
  if (t == 2 && CONTRL.iuses == 1) t = 3;
  if (t > 3) t = 3;
  return t;
}

// Label of parameter type t (that of statistics class t + 1).
const char* type_label(int t) {
  if (t == 1) return CONTRL.iuseq != 0 ? "  Qp * Vp  " : "P-Velocity ";
  return t == 2 ? "Vp/Vs ratio" : "Sta. Corr. ";
}

// A model parameter is solved for when rows touched it and its derivative weight sum
// reaches the threshold.
bool in_solution(int p) { return MODINV.khit(p) != 0 && MODINV.hit(p) >= CONTRL.hitct; }

// jpar of every touched inversion parameter that the test keeps.
void map_solution_to_inversion(bool selected) {
  MODINV_t& mi = MODINV;
  for (int m = 1; m <= mi.npari; ++m) {
    const int p = mi.ndpar(m);
    if (mi.khit(p) != 0 && (!selected || in_solution(p))) SOLUTN.jpar(SOLUTN.jsol(m)) = m;
  }
}

// Drop the solution parameters below the hit threshold, compacting the packed triangle
// and the right-hand side in place (a new position never exceeds the old one).
void select_by_hits(int ntouch) {
  SOLUTN_t& so = SOLUTN;
  map_solution_to_inversion(false);
  if (CONTRL.hitct == 0.0f) return;
  int n = 0;
  long to = 0;
  for (int j = 1; j <= ntouch; ++j) {
    const int m = so.jpar(j);
    if (MODINV.hit(MODINV.ndpar(m)) < CONTRL.hitct) {
      newidx(j) = 0;
      continue;
    }
    newidx(j) = ++n;
    so.rhs(n) = so.rhs(j);
    so.jsol(m) = n;
    const long row = gtg_pos(j, 1);
    for (int l = 1; l <= j; ++l)
      if (newidx(l) != 0) so.gtg.at(++to) = so.gtg.at(row + l - 1);
  }
  so.nsolve = n;
  map_solution_to_inversion(true);
}

// Damping on the diagonal by parameter type, with the count of each type.
void add_damping() {
  SOLUTN_t& so = SOLUTN;
  for (int t = 1; t <= 3; ++t) MODINV.ninv(t) = 0;
  for (int j = 1; j <= so.nsolve; ++j) {
    const int t = param_type(MODINV.ndpar(so.jpar(j)));
    float& d = so.gtg.at(gtg_pos(j, j));
    d = float(double(d) + CONTRL.damp(t));
    ++MODINV.ninv(t);
  }
}

// The undamped copies that the resolution step reads.
void keep_undamped() {
  SOLUTN_t& so = SOLUTN;
  const long nel = gtg_pos(so.nsolve, so.nsolve);
  if (so.nsolve > 0) {
    (void)so.rhs0.at(so.nsolve);  // the copied ranges lie within the tables
    (void)so.gtg0.at(nel);
    std::copy_n(&so.rhs.at(1), so.nsolve, &so.rhs0.at(1));
    std::copy_n(&so.gtg.at(1), nel, &so.gtg0.at(1));
  }
  for (int j = 1; j <= so.nsolve; ++j) {
    float& d = so.gtg0.at(gtg_pos(j, j));
    d = float(double(d) - CONTRL.damp(param_type(MODINV.ndpar(so.jpar(j)))));
  }
}

// Count, mean, variance and norm of the solution per class: 1 all velocity nodes, 2 first
// set, 3 Vp/Vs, 4 station delays. A class without members has everything 0.
void class_statistics(ClassStat cs[5]) {
  const MODINV_t& mi = MODINV;
  const SOLUTN_t& so = SOLUTN;
  std::memset(cs, 0, sizeof(ClassStat) * 5);
  auto each = [&](auto&& f) {
    for (int m = 1; m <= mi.npari; ++m) {
      const int p = mi.ndpar(m);
      if (!in_solution(p)) continue;
      const int t = param_type(p);
      const float x = so.rhs(so.jsol(m));
      f(cs[t + 1], x);
      if (t <= 2) f(cs[1], x);
    }
  };
  each([](ClassStat& c, float x) {
    ++c.n;
    c.sum = float(double(c.sum) + x);
    c.nsq = float(double(c.nsq) + double(x) * x);
  });
  for (int c = 1; c <= 4; ++c)
    if (cs[c].n > 0) cs[c].mean = float(double(cs[c].sum) / cs[c].n);
  each([](ClassStat& c, float x) {
    const double d = double(x) - c.mean;
    c.var = float(double(c.var) + d * d);
  });
  for (int c = 1; c <= 4; ++c) {
    if (cs[c].n > 0) cs[c].var = float(double(cs[c].var) / cs[c].n);
    cs[c].norm = float(std::sqrt(double(cs[c].nsq)));
  }
}

void write_statistics(int nit, const ClassStat cs[5]) {
  const char* const label[5] = {"", "Velocity   ", type_label(1), type_label(2), type_label(3)};
  for (const char* f : {LISTING, SUMMARY}) write(f, R"~((" iteration", I3, " rhs solution vector:"))~", nit);
  for (int c = 1; c <= 4; ++c) {
    if (cs[c].n <= 0) continue;
    for (const char* f : {LISTING, SUMMARY})
      write(f, R"~((9X, A11, ": mean", F13.9, ", variance", E14.4, ", norm squared", E14.4, ", norm", E14.4))~", label[c],
            cs[c].mean, cs[c].var, cs[c].nsq, cs[c].norm);
  }
}

// Node indices of velocity parameter p; k >= nz marks the second set, whose layer in vel
// is then k + 2.
void node_of(int p, int& i, int& j, int& k) {
  const MODINV_t& mi = MODINV;
  k = (p - 1) / mi.nxy2 + 2;
  j = (p - 1 - (k - 2) * mi.nxy2) / mi.nx2 + 2;
  i = p - (k - 2) * mi.nxy2 - (j - 2) * mi.nx2 + 1;
}

// Keep the sign, limit the size.
float clamp(float dv, float lim) {
  if (std::fabs(dv) > lim) return float(double(lim) * dv / std::fabs(dv));
  return dv;
}

// Apply solution value x to velocity parameter p; returns the change recorded.
void adjust_node(int p, float x) {
  VMOD3D_t& vm = VMOD3D;
  MODINV_t& mi = MODINV;
  const CONTRL_t& c = CONTRL;
  int i, j, k;
  node_of(p, i, j, k);
  const int nz = vm.nz;
  if (c.iuseq != 0) {
    // Q x Vp in layer nz + k; the slowness-like change is limited by Vp times the largest Q change.
    const float vp = vm.vel(i, j, k);
    float& qv = vm.vel(i, j, nz + k);
    float dv;
    if (1.0 + double(x) <= 0.0) {
      dv = float(double(vp) * c.dvpmx);
    } else {
      dv = float(-double(qv) * x / (1.0 + double(x)));
      if (std::fabs(dv) / double(vp) > c.dvpmx) dv = float(double(vp) * c.dvpmx * dv / std::fabs(dv));
    }
    const float qold = vm.qval(i, j, k);
    const float qvold = qv;
    qv = float(double(qv) + dv);
    float qnew = float(double(qv) / vp);
    if (qnew <= 0.0f) {
      // Q cannot fall to 0 or below: Q := 1 and Q x Vp := Vp, the changes recorded to match.
      qnew = 1.0f;
      qv = vp;
      dv = float(double(vp) - qvold);
    }
    mi.dvadj(p) = dv;
    mi.dvadj2(p) = float(double(qnew) - qold);
    vm.qval(i, j, k) = qnew;
  } else if (k >= nz) {
    const float dv = clamp(x, c.dvpvsmx);
    mi.dvadj(p) = dv;
    float& r = vm.vpvs(i, j, k + 2 - nz);
    r = float(double(r) + dv);
  } else {
    // The node's slowness is multiplied by 1 + x; a factor of 0 or below means an
    // unbounded increase, limited like any other.
    float& v = vm.vel(i, j, k);
    const float dv = 1.0 + double(x) <= 0.0 ? c.dvpmx : clamp(float(-double(v) * x / (1.0 + double(x))), c.dvpmx);
    mi.dvadj(p) = dv;
    v = float(double(v) + dv);
  }
}

// S velocities from P velocity and Vp/Vs at every node.
void recompute_second_set() {
  VMOD3D_t& vm = VMOD3D;
  for (int k = 1; k <= vm.nz; ++k)
    for (int j = 1; j <= vm.ny; ++j)
      for (int i = 1; i <= vm.nx; ++i) vm.vel(i, j, vm.nz + k) = float(double(vm.vel(i, j, k)) / vm.vpvs(i, j, k));
}

// Keep the ratio of weighted misfit to solution norm squared of the first step; with idmp
// 1 the damping grows to the value it asks for.
void adjust_damping(int nit, const ClassStat cs[5]) {
  CONTRL_t& c = CONTRL;
  DAMPC1_t& d = DAMPC1;
  for (int t = 1; t <= c.iuses; ++t) {
    const float s = t == 1 ? SOLUTN.ssqrwp : SOLUTN.ssqrws;
    if (!(s > 0.0f) || MODINV.ninv(t) == 0) continue;
    const float nsq = cs[t + 1].nsq;
    if (nit == 1) {
      d.c1(t) = float(double(nsq) * c.damp(t) / s);
    } else {
      d.dampc1(t) = nsq != 0.0f ? float(double(s) * d.c1(t) / nsq) : 0.0f;
    }
    write(LISTING, R"~(("Damping: ", A11, " damp =", E12.3, ", c1 =", E13.4, ", damp(c1) =", E12.3))~", type_label(t),
          c.damp(t), d.c1(t), d.dampc1(t));
    if (nit > 1 && c.idmp == 1 && c.damp(t) <= d.dampc1(t)) c.damp(t) = d.dampc1(t);
  }
}

// Station delays from their solution values; returns the number adjusted.
int adjust_delays() {
  const CONTRL_t& c = CONTRL;
  MODINV_t& mi = MODINV;
  OBSERV_t& ob = OBSERV;
  int count = 0;
  auto apply = [&](int p, float& delay) {
    const float x = SOLUTN.rhs(SOLUTN.jsol(mi.ipnode(p)));
    mi.dvadj(p) = x;
    delay = float(double(delay) + x);
    ++count;
  };
  for (int s = 1; s <= c.nsta; ++s) {
    if (ob.nfixst(s) == 1) continue;
    if (in_solution(mi.nparv + s)) apply(mi.nparv + s, ob.pdl(s));
    if (c.iuses != 1 && in_solution(mi.nparv + c.nsta + s)) apply(mi.nparv + c.nsta + s, ob.spdl(s));
  }
  return count;
}

}  // namespace

// The damped least-squares step: select, damp, solve, report, and adjust nodes and delays.
void VELADJ(int& nit) {
  const CONTRL_t& c = CONTRL;
  SOLUTN_t& so = SOLUTN;
  MODINV_t& mi = MODINV;
  write(LISTING, R"~((/, " Compute velocity adjustments to model-Veladj"))~");
  const int ntouch = so.nsolve;
  select_by_hits(ntouch);
  add_damping();
  if (c.ires != 0) keep_undamped();
  write(LISTING, R"~((" total nodes observed=", I4, ", nodes inverted for=", I4, 3(",", 1X, A11, ":", I4)))~", ntouch,
        so.nsolve, type_label(1), mi.ninv(1), type_label(2), mi.ninv(2), type_label(3), mi.ninv(3));

  int ier = 0;
  LUDECP(so.gtg.data(), so.gtg.data(), so.nsolve, ier);
  if (ier != 0) {
    write(LISTING, R"~(("  *** error in ludecp ***"))~");
    if (ier == 129)
      write(LISTING, R"~(("  ier=129, matrix A is algorithmically not positive ", "definite"))~");
    // A failed factorisation gives no usable solution: nothing is applied and the run
    // ends as on a negligible solution.
    nit = 99;
    return;
  }
  LUELMP(so.gtg.data(), so.rhs.data(), so.nsolve, so.rhs.data());

  int nvel = 0;
  if (mi.nparvi != 0) {
    ClassStat cs[5];
    class_statistics(cs);
    write_statistics(nit, cs);
    const float snrm = cs[1].norm;
    if (snrm < c.snrmct) {
      nit = 99;
      write(LISTING, R"~((/, " **** STOP since snrm", E14.4, " is below", " snrmct", E14.4, " ****", /))~", snrm, c.snrmct);
      return;
    }
    for (int m = 1; m <= mi.nparvi; ++m) {
      const int p = mi.ndpar(m);
      mi.dvadj(p) = 0.0f;
      if (!in_solution(p)) continue;
      adjust_node(p, so.rhs(so.jsol(m)));
      ++nvel;
    }
    if (c.iuses != 1) recompute_second_set();
    model_changed();
    adjust_damping(nit, cs);
  }
  const int nsta = c.invdel != 0 ? adjust_delays() : 0;
  write(LISTING, R"~((I10, " velocity adjustments,", I10, " station corr. ", "adjustments"))~", nvel, nsta);
}
