#include "inversion/decision.h"

#include <algorithm>
#include <cmath>

#include "shared/records.h"
#include "shared/textio.h"

namespace {

constexpr const char* LISTING = "output.txt";
constexpr const char* ITERSUM = "itersum.txt";

// The same record to the listing and to the iteration summary.
template <class... A>
void write_both(std::string_view layout, const A&... a) {
  write(LISTING, layout, a...);
  write(ITERSUM, layout, a...);
}

// A quotient that is printed or kept: 0 when the denominator is not above 0, so a pass without
// readings or without degrees of freedom prints 0 instead of dividing.
float quotient(double num, double den) { return den > 0.0 ? float(num / den) : 0.0f; }

// Nearest integer, halves away from zero, kept within the integer range.
int nint(double v) {
  if (!(v > -2147483648.0)) return v != v ? 0 : -2147483647 - 1;
  if (v >= 2147483647.0) return 2147483647;
  return int(std::lround(v));
}

// Parameters the next inversion step will solve for: hit in this pass, derivative weight sum at
// least hitct, not a fixed node.
int parameters_to_solve() {
  const MODINV_t& mi = MODINV;
  int n = 0;
  for (int p = 1; p <= mi.npar; ++p)
    if (mi.khit(p) != 0 && mi.hit(p) >= CONTRL.hitct && mi.nfix(p) != 1) ++n;
  return n;
}

// 5% points of F(new, old): rows by the new degrees of freedom, columns by the old, at 40, 60, 120
// and infinitely many, and the reciprocals they are interpolated in.
constexpr float FTAB[4][4] = {
    {1.69f, 1.64f, 1.58f, 1.51f},
    {1.59f, 1.53f, 1.47f, 1.39f},
    {1.50f, 1.43f, 1.35f, 1.25f},
    {1.39f, 1.32f, 1.22f, 1.00f},
};
constexpr float RECIP[4] = {0.025f, 0.016667f, 0.008333f, 0.0f};

// First of the two table positions (0-based) whose interval holds n degrees of freedom.
int bracket(int n) {
  const int b = std::min(n / 30, 4);
  return b == 1 ? 0 : (b == 4 ? 2 : 1);
}

}  // namespace

void FTEST(int nnew, int nold, float& crit) {
  if (nold < 40 || nnew < 40) {
    crit = 2.0f;
    return;
  }
  const int i1 = bracket(nold), i2 = i1 + 1;
  const int j1 = bracket(nnew), j2 = j1 + 1;
  const double fo = (1.0 / nold - RECIP[i1]) / (double(RECIP[i2]) - RECIP[i1]);
  const float g1 = float(FTAB[j1][i1] + (double(FTAB[j1][i2]) - FTAB[j1][i1]) * fo);
  const float g2 = float(FTAB[j2][i1] + (double(FTAB[j2][i2]) - FTAB[j2][i1]) * fo);
  crit = float(g1 + (double(g2) - g1) * (1.0 / nnew - RECIP[j1]) / (double(RECIP[j2]) - RECIP[j1]));
}

void DECIDE(int& istop, int nit) {
  const CONTRL_t& ct = CONTRL;
  SOLUTN_t& so = SOLUTN;
  istop = 0;

  // Fit of the pass.
  const float urms = ct.nobtot > 0 ? float(std::sqrt(double(so.ssqr) / ct.nobtot)) : 0.0f;
  const float datvar = quotient(so.ssqrw, ct.wnobt);
  const float wrms = float(std::sqrt(double(datvar)));
  write_both(
      R"~((/, /, " unweighted rms=", F8.5, "; weighted rms=", F8.5, " data var.(ssqrw/wnobt ie:rms**2)=", F9.6))~",
      urms, wrms, datvar);
  const float pvar = quotient(so.ssqrwp, ct.wnobtp);
  if (ct.iuses == 1) {
    write_both(R"~((50X, "P data var.=", F9.6))~", pvar);
  } else {
    const float svar = quotient(so.ssqrws, ct.wnobts);
    write_both(R"~((50X, "P data var.=", F9.6, "  S-P data var.=", F9.6))~", pvar, svar);
  }
  if (wrms < ct.rmsterm) istop = 1;

  // Degrees of freedom: every earthquake located in full takes 4, every event with its origin time
  // alone (blasts, and earthquakes while hypocentres are held) takes 1.
  const int mbl0 = parameters_to_solve();
  const int nfree = 4 * ct.neqs + mbl0 + ct.nbls;
  so.ndof = ct.nobtot - nfree;
  so.wndof = float(double(ct.wnobt) - nfree);
  write(LISTING, R"~((" subroutine decide, mbl0 = ", I6, " mbl1 = ", I6))~", mbl0, so.mbl1);
  const bool dof_ok = so.ndof > 0 && so.wndof > 0.0f;
  if (!dof_ok)
    write(LISTING,
          R"~((" **** degrees of freedom not above 0: ndof =", I8, ", wndof =", F12.3,)~"
          R"~("; variances set to 0, no f-test, the rms rule alone decides ****"))~",
          so.ndof, so.wndof);
  so.var = quotient(so.ssqr, so.ndof);
  so.varw = quotient(so.ssqrw, so.wndof);
  write(LISTING,
        R"~((/, "  Unweighted:  ssqr =", F12.3, "    var. (ssqr/ndof) =", F9.6, /,)~"
        R"~("  Weighted:   ssqrw =", F12.3, "  varw.(ssqrw/wndof) =", F9.6, /))~",
        so.ssqr, so.var, so.ssqrw, so.varw);

  if (nit == 0) {
    write(ITERSUM, R"~((" Iteration:", I3, ", ssqrw =", F12.3, "  varw.(ssqrw/wndof) =", F9.6))~", nit, so.ssqrw,
          so.varw);
    return;
  }
  if (!dof_ok) return;
  if (!(so.wndofo > 0.0f)) {
    // The last step's variance was never formed: nothing to test against.
    write(LISTING,
          R"~((" **** degrees of freedom of the last step not above 0: wndof =", F12.3,)~"
          R"~("; no f-test, the rms rule alone decides ****"))~",
          so.wndofo);
    return;
  }

  // F-test of the last step's weighted variance against this pass's.
  const float ratio = quotient(so.varwo, so.varw);
  write(LISTING, R"~((/, /, "*****WEIGHTED****** use for f-test since weighted ", "throughout inversion", /))~");
  float crit = 0.0f;
  FTEST(nint(so.wndof), nint(so.wndofo), crit);
  write(LISTING,
        R"~((/, /, " f-test iteration", I3, /, " new variance and ndof =", F11.6, F7.0, /,)~"
        R"~(" old variance and ndof =", F11.6, F7.0, /, " variance ratio and critical ratio =", 2F10.3))~",
        nit, so.varw, so.wndof, so.varwo, so.wndofo, ratio, crit);
  write(ITERSUM,
        R"~((/, /, " f-test iteration", I3, /, " new variance and ndof =", F11.6, I6, /,)~"
        R"~(" old variance and ndof =", F11.6, I6, /, " variance ratio and critical ratio =", 2F10.3))~",
        nit, so.varw, so.ndof, so.varwo, so.ndofo, ratio, crit);
  // A new variance of 0 cannot be worse than the old one.
  if (so.varw > 0.0f && ratio < crit) istop = 2;
}
