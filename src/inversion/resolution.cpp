#include "inversion/resolution.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "inversion/cholesky.h"
#include "inversion/packed.h"
#include "shared/records.h"
#include "shared/textio.h"
#include "shared/threads.h"

namespace {

constexpr const char* LISTING = "output.txt";
constexpr const char* RESOL = "resol.out";
constexpr const char* NODES = "nodes.out";

// The parameters with a column of the solved system, in parameter order.
int colm[MAXPARI];
// One column of "resol.out".
float line[MAXPARI];

// Whether inversion parameter m takes part in the solution.
bool in_solution(int m) {
  const MODINV_t& mi = MODINV;
  const int p = mi.ndpar(m);
  return mi.khit(p) != 0 && mi.hit(p) >= CONTRL.hitct;
}

// Whether m has a column of the solved system.
bool has_column(int m) { return in_solution(m) && SOLUTN.jsol(m) >= 1 && SOLUTN.jsol(m) <= SOLUTN.nsolve; }

// Columns js[0..ncol-1] of the undamped matrix into out (column c from [c * n]), from its
// packed lower triangle: element (l, j) lies in row j up to the diagonal and in column j of
// every later row. The rows are walked once for all the columns, whose values in a later
// row mostly share a cache line.
void undamped_columns(const int* js, int ncol, float* out) {
  const SOLUTN_t& s = SOLUTN;
  const int n = s.nsolve;
  for (int l = 1; l <= n; ++l)
    for (int c = 0; c < ncol; ++c) out[long(c) * n + l - 1] = s.gtg0.at(gtg_pos(l, js[c]));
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

// The columns of one group solved into res (columns of R) and, when the data variance is
// defined, cov (columns of C); column c of the group at [c * n]. Each column keeps the
// operations of a column solved alone.
void solve_group(const int* ms, int ncol, bool errors, float s2, float* res, float* cov) {
  const SOLUTN_t& s = SOLUTN;
  const int n = s.nsolve;
  int js[LUELMP_MAXCOLS];
  for (int c = 0; c < ncol; ++c) js[c] = s.jsol(ms[c]);
  undamped_columns(js, ncol, res);
  LUELMP_COLUMNS(s.gtg.data(), n, ncol, res, n);
  if (!errors) return;
  for (long l = 0; l < long(ncol) * n; ++l) cov[l] = float(double(s2) * res[l]);
  LUELMP_COLUMNS(s.gtg.data(), n, ncol, cov, n);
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
  int ncols = 0;
  for (int m = 1; m <= mi.npari; ++m)
    if (has_column(m)) colm[ncols++] = m;
  if (ncols == 0) return;
  if (c.ires >= 2) nodes_header();
  // The columns go through the solver in groups, the groups of a round shared out over
  // the threads (a few groups per thread, so that no thread long waits for the slowest);
  // the results are then taken up and written in parameter order.
  const int n = s.nsolve;
  const int ngroups = (ncols + LUELMP_MAXCOLS - 1) / LUELMP_MAXCOLS;
  const int per_round = std::min(4 * thread_count(), ngroups);
  const std::size_t group_size = std::size_t(LUELMP_MAXCOLS) * n;
  std::vector<float> res(per_round * group_size), cov(errors ? res.size() : 0);
  const float* last = nullptr;
  for (int g0 = 0; g0 < ngroups; g0 += per_round) {
    const int nround = std::min(per_round, ngroups - g0);
    auto group_cols = [&](int g) { return std::min(LUELMP_MAXCOLS, ncols - g * LUELMP_MAXCOLS); };
    parallel_for(nround, [&](int r) {
      const int g = g0 + r;
      solve_group(colm + g * LUELMP_MAXCOLS, group_cols(g), errors, s2, res.data() + r * group_size,
                  errors ? cov.data() + r * group_size : nullptr);
    });
    for (int r = 0; r < nround; ++r) {
      const int g = g0 + r;
      for (int k = 0; k < group_cols(g); ++k) {
        const int m = colm[g * LUELMP_MAXCOLS + k], j = s.jsol(m), p = mi.ndpar(m);
        const float* rcol = res.data() + r * group_size + long(k) * n;
        if (c.ires >= 2) write_column(m, rcol);
        rs.resol(p) = rcol[j - 1];
        last = rcol;
        if (!errors) continue;
        const float* ccol = cov.data() + r * group_size + long(k) * n;
        rs.sterr(p) = float(std::sqrt(std::fabs(double(ccol[j - 1]))));
        last = ccol;
      }
    }
    // rhs is left holding the last column, as the work column of a one-at-a-time solve would.
    if (g0 + nround == ngroups)
      for (int l = 1; l <= n; ++l) s.rhs(l) = last[l - 1];
  }
}
