#include "inversion/resolution.h"

#include <cmath>

#include "inversion/cholesky.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

constexpr const char* LISTING = "output.txt";
constexpr const char* RESOL = "resol.out";
constexpr const char* NODES = "nodes.out";

// Right-hand sides solved together: column c holds its nsolve values from cols[c][0].
float cols[LUELMP_MAXCOLS][MAXPARI];
// The parameters of the columns, their solution indices, and one column of "resol.out".
int colm[LUELMP_MAXCOLS], colj[LUELMP_MAXCOLS];
float line[MAXPARI];

// Whether inversion parameter m takes part in the solution.
bool in_solution(int m) {
  const MODINV_t& mi = MODINV;
  const int p = mi.ndpar(m);
  return mi.khit(p) != 0 && mi.hit(p) >= CONTRL.hitct;
}

// Whether m has a column of the solved system.
bool has_column(int m) { return in_solution(m) && SOLUTN.jsol(m) >= 1 && SOLUTN.jsol(m) <= SOLUTN.nsolve; }

// Column j of the undamped matrix, from its packed lower triangle: row j up to the
// diagonal, then column j of every later row.
void undamped_column(int j, float* out) {
  const SOLUTN_t& s = SOLUTN;
  const long row = long(j) * (j - 1) / 2;
  for (int l = 1; l <= j; ++l) out[l - 1] = s.gtg0.at(row + l);
  for (int l = j + 1; l <= s.nsolve; ++l) out[l - 1] = s.gtg0.at(long(l) * (l - 1) / 2 + j);
}

// The "resol.out" rows of one column: every inversion parameter's entry, 0 outside the solution.
void write_column(int m, const float* col) {
  const MODINV_t& mi = MODINV;
  write(RESOL, R"((/, "row=", I5, ", gridpoint no.=", I5, /))", m, mi.ndpar(m));
  for (int i = 1; i <= mi.npari; ++i) {
    const int j = SOLUTN.jsol(i);
    line[i - 1] = j >= 1 && j <= SOLUTN.nsolve ? col[j - 1] : 0.0f;
  }
  write(RESOL, "(18F7.4)", range(line, mi.npari));
}

void nodes_header() {
  const MODINV_t& mi = MODINV;
  rewind_file(NODES);
  write(NODES, R"((9I7, "   0.0001"))", mi.npar, mi.nparv, mi.npari, mi.nparvi, mi.nfreep, mi.nfrees, mi.ninv(1),
        mi.ninv(2), mi.ninv(3));
}

// Resolution and, when the data variance is defined, standard errors of the columns in cols.
void solve_batch(int ncol, bool errors, float s2) {
  const SOLUTN_t& s = SOLUTN;
  RESLTN_t& rs = RESLTN;
  const int n = s.nsolve;
  LUELMP_COLUMNS(s.gtg.data(), n, ncol, cols[0], MAXPARI);
  for (int c = 0; c < ncol; ++c) {
    const int m = colm[c], j = colj[c];
    if (CONTRL.ires >= 2) write_column(m, cols[c]);
    rs.resol(MODINV.ndpar(m)) = cols[c][j - 1];
    if (errors)
      for (int l = 0; l < n; ++l) cols[c][l] = float(double(s2) * cols[c][l]);
  }
  if (!errors) return;
  LUELMP_COLUMNS(s.gtg.data(), n, ncol, cols[0], MAXPARI);
  for (int c = 0; c < ncol; ++c)
    rs.sterr(MODINV.ndpar(colm[c])) = float(std::sqrt(std::fabs(double(cols[c][colj[c] - 1]))));
}

}  // namespace

// Diagonal resolution and standard errors of the parameters of the last step, from the
// factor of the damped matrix and the undamped copy; under ires >= 2 also every column of
// the resolution matrix to "resol.out" and the header of "nodes.out".
void RESCOV() {
  CONTRL_t& c = CONTRL;
  SOLUTN_t& s = SOLUTN;
  MODINV_t& mi = MODINV;
  RESLTN_t& rs = RESLTN;
  // Without degrees of freedom left the data variance is undefined: say so and leave the
  // standard errors at 0, the resolution is still formed.
  const int den = c.nobtot - s.nsolve - 4 * c.neqs;
  const bool errors = den > 0;
  const float s2 = errors ? float(double(s.ssqrw) / double(den)) : 0.0f;
  if (!errors)
    write(LISTING,
          R"((" *** rescov: nobtot-nsolve-4*neqs =", I7, ", no degrees of freedom;", " standard errors set to 0 ***"))",
          den);
  if (c.ires == 2) rewind_file(RESOL);
  for (int m = 1; m <= mi.npari; ++m)
    if (!in_solution(m) || s.jsol(m) == 0) s.jsol(m) = mi.npari + 1;
  for (int p = 1; p <= mi.npar; ++p) {
    rs.resol(p) = 0.0f;
    rs.sterr(p) = 0.0f;
  }
  // The columns go through the solver in groups; within a group each keeps the operations
  // of a column solved alone, and the rows are written in parameter order.
  int ncol = 0, last = 0;
  bool any = false;
  for (int m = 1; m <= mi.npari; ++m) any = any || has_column(m);
  if (any && c.ires >= 2) nodes_header();
  for (int m = 1; m <= mi.npari; ++m) {
    if (!has_column(m)) continue;
    colm[ncol] = m;
    colj[ncol] = s.jsol(m);
    undamped_column(s.jsol(m), cols[ncol]);
    if (++ncol == LUELMP_MAXCOLS) {
      solve_batch(ncol, errors, s2);
      last = ncol;
      ncol = 0;
    }
  }
  if (ncol > 0) {
    solve_batch(ncol, errors, s2);
    last = ncol;
  }
  // rhs is left holding the last column, as the work column of a one-at-a-time solve would.
  if (last > 0)
    for (int l = 1; l <= s.nsolve; ++l) s.rhs(l) = cols[last - 1][l - 1];
}
