// End-of-run model, hit-count, weight-sum and resolution reports, the covariance grid
// file, the pseudo-bending statistics and the closing line.
#include "reporting/resolution_reports.h"

#include "reporting/end_sections.h"
#include "shared/records.h"

using namespace endrun;

namespace {

// Interior nodes of grid row j, layer k of set s are model parameters first+1 .. first+nx-2.
int row_start(int s, int j, int k) {
  const VMOD3D_t& m = VMOD3D;
  const int nx2 = m.nx - 2, nz2 = m.nz - 2, nxy2 = nx2 * (m.ny - 2);
  return (j - 2) * nx2 + ((s - 1) * nz2 + k - 2) * nxy2;
}

// Layer kk of vel for layer k of set s.
int stacked(int s, int k) { return (s - 1) * VMOD3D.nz + k; }

void layer_header(int k, const char* label) {
  write(LISTING, R"~((/, " layer", I3, 5X, A5, " nodes", 10X, "z =", F7.1))~", k, label, VMOD3D.zgrid(k));
}

// Interior node positions and the (3I3) terminator, as the model file has them.
void grid_positions(const char* file, int from, int less) {
  const VMOD3D_t& m = VMOD3D;
  write(file, "(20F6.1)", range(&m.xgrid(from), m.nx - less));
  write(file, "(20F6.1)", range(&m.ygrid(from), m.ny - less));
  write(file, "(20F6.1)", range(&m.zgrid(from), m.nz - less));
  write(file, "(3I3)", 0, 0, 0);
}

void model_block(int s) {
  const VMOD3D_t& m = VMOD3D;
  const bool q = CONTRL.iuseq != 0;
  if (q)
    write(LISTING, R"~((/, /, " FINAL ", A1, " MODEL"))~", set_letter(s));
  else
    write(LISTING, R"~((/, /, " FINAL ", A1, "-VELOCITY MODEL"))~", set_letter(s));
  for (int k = 1; k <= m.nz; ++k) {
    const int kk = stacked(s, k);
    if (MODINV.dwsl(kk) == 0.0f) continue;
    if (s == 2) {
      layer_header(k, "Vp/Vs");
      for (int j = 1; j <= m.ny; ++j) write(LISTING, "(20F6.2)", range(&m.vpvs(1, j, k), m.nx));
    }
    if (q)
      write(LISTING, R"~((/, " layer", I3, 5X, A1, " nodes", 10X, "z =", F7.1))~", k, set_letter(s), m.zgrid(k));
    else
      write(LISTING, R"~((/, " layer", I3, 5X, A1, "-velocity nodes", 10X, "z =", F7.1))~", k, set_letter(s),
            m.zgrid(k));
    for (int j = 1; j <= m.ny; ++j) {
      if (q)
        write(LISTING, "(20F7.1)", range(&m.qval(1, j, k), m.nx));
      else
        write(LISTING, "(20F6.2)", range(&m.vel(1, j, kk), m.nx));
    }
  }
}

// Hit counts and derivative weight sums of the interior nodes of the layers that were hit.
void hit_blocks(int s) {
  const VMOD3D_t& m = VMOD3D;
  const MODINV_t& mi = MODINV;
  const int izero = 0;
  const float zero = 0.0f;
  write(LISTING, R"~((/, " OBSERVATION MATRIX - KHIT - (will be 0 for", " fixed nodes)"))~");
  for (int k = 2; k <= m.nz - 1; ++k) {
    if (mi.dwsl(stacked(s, k)) == 0.0f) continue;
    layer_header(k, set_label(s));
    for (int j = 2; j <= m.ny - 1; ++j)
      write(LISTING, R"~(("     0", 20I6))~", range(&mi.khit(row_start(s, j, k) + 1), m.nx - 2), izero);
  }
  write(LISTING, R"~((/, " DERIVATIVE WEIGHT SUM "))~");
  for (int k = 2; k <= m.nz - 1; ++k) {
    if (mi.dwsl(stacked(s, k)) == 0.0f) continue;
    layer_header(k, set_label(s));
    for (int j = 2; j <= m.ny - 1; ++j)
      write(LISTING, R"~((" 0.", 18F7.0))~", range(&mi.hit(row_start(s, j, k) + 1), m.nx - 2), zero);
  }
}

// Diagonal resolution of the interior nodes; with ires 1 also the grid file fort.47, which
// holds every interior layer (zeros for a layer that no ray hit).
void resolution_block(int s) {
  const CONTRL_t& c = CONTRL;
  const VMOD3D_t& m = VMOD3D;
  const MODINV_t& mi = MODINV;
  RESLTN_t& rs = RESLTN;
  const bool q = c.iuseq != 0;
  for (int p = 1; p <= mi.nparv && p <= MAXPAR; ++p)
    if (mi.nfix(p) == 1) rs.resol(p) = -1.0f;
  if (q)
    write(LISTING, R"~((/, " RESOLUTION : GRIDOINT NUMBER, DIAGONAL RESOLUTION", )~"
                   R"~(" ELEMENT (-1.0 indicates fixed Q gridpoint)"))~");
  else
    write(LISTING, R"~((/, " RESOLUTION : GRIDOINT NUMBER, DIAGONAL RESOLUTION", )~"
                   R"~(" ELEMENT (-1.0 indicates fixed velocity gridpoint)"))~");
  const bool grid = c.ires == 1;
  if (grid) {
    const Stamp st = now();
    write(RESOL_GRID_FILE, R"~(("1 ", 3I3, 6X, "Resolution Matrix, Computed", 2X, A11, 1X, A8))~", m.nx - 2, m.ny - 2,
          m.nz - 2, st.date, st.time);
    grid_positions(RESOL_GRID_FILE, 2, 2);
  }
  const float zeros[MAXNODE] = {};
  for (int k = 2; k <= m.nz - 1; ++k) {
    const bool listed = q || mi.dwsl(stacked(s, k)) != 0.0f;
    if (listed) layer_header(k, set_label(s));
    for (int j = 2; j <= m.ny - 1; ++j) {
      const int r0 = row_start(s, j, k);
      if (listed) {
        int num[MAXNODE];
        ItemList<2 * MAXNODE> pairs;
        for (int i = 1; i <= m.nx - 2; ++i) {
          num[i - 1] = r0 + i;
          pairs.add(num[i - 1]);
          pairs.add(rs.resol(r0 + i));
        }
        pairs.write(LISTING, R"~((1X, 20(I5, ":", F7.4)))~");
      }
      if (grid) write(RESOL_GRID_FILE, "(20F8.4)", range(listed ? &rs.resol(r0 + 1) : zeros, m.nx - 2));
    }
  }
}

}  // namespace

// Final model, hit counts, weight sums and (when computed) resolution of velocity set s.
void final_model_report(int s) {
  model_block(s);
  hit_blocks(s);
  if (CONTRL.ires != 0) resolution_block(s);
}

// Model parameter and inversion parameter of every parameter, after the header of
// "nodes.out", when some node was fixed.
void parameter_index_pairs() {
  const MODINV_t& mi = MODINV;
  if (mi.inf <= 0) return;
  for (int p = 1; p <= mi.npar && p <= MAXPAR; ++p) write(NODES_FILE, "(2I7)", p, mi.ipnode(p));
  close_file(NODES_FILE);
}

// The reciprocal of the covariance diagonal on the whole grid of every set: 1/sterr^2 of
// each parameter whose standard error was computed, 0 elsewhere.
void covariance_grid() {
  const VMOD3D_t& m = VMOD3D;
  const MODINV_t& mi = MODINV;
  RESLTN_t& rs = RESLTN;
  for (int p = 1; p <= mi.nparv && p <= MAXPAR; ++p) {
    const float e = rs.sterr(p);
    rs.cvdiag(p) = mi.ipnode(p) != 0 && e > 0.0f ? float(1.0 / (double(e) * e)) : 0.0f;
  }
  open_file(COVAR_FILE);
  const Stamp st = now();
  write(COVAR_FILE, R"~((3I3, 6X, "1/Diag. Covariance, Computed", 2X, A11, 1X, A8))~", m.nx, m.ny, m.nz, st.date,
        st.time);
  grid_positions(COVAR_FILE, 1, 0);
  write(LISTING, R"~((/, " 1/(Covariance Diag. )"))~");
  constexpr const char* ROW = "(10E10.3)";
  const float zeros[MAXNODE] = {};
  auto zero_row = [&] { write(COVAR_FILE, ROW, range(zeros, m.nx)); };
  for (int s = 1; s <= CONTRL.iuses; ++s) {
    for (int j = 1; j <= m.ny; ++j) zero_row();
    for (int k = 2; k <= m.nz - 1; ++k) {
      const bool listed = mi.dwsl(stacked(s, k)) > 0.0f;
      if (listed) layer_header(k, set_label(s));
      zero_row();
      for (int j = 2; j <= m.ny - 1; ++j) {
        const float zero = 0.0f;
        const auto inner = range(&rs.cvdiag(row_start(s, j, k) + 1), m.nx - 2);
        write(COVAR_FILE, ROW, zero, inner, zero);
        if (listed) write(LISTING, ROW, zero, inner, zero);
      }
      zero_row();
    }
    for (int j = 1; j <= m.ny; ++j) zero_row();
  }
  close_file(COVAR_FILE);
}

// Average number of bending iterations per pseudo-bending call (0 with no call).
void bending_statistics() {
  const UPB_t& u = UPB;
  write(LISTING, R"~((/, " For", I10, " calls to MINIMA, average number", " psuedo-bending iter. =", F7.2))~", u.npbcal,
        ratio_or_zero(u.pbits, u.npbcal));
}

void closing_line() {
  const Stamp st = now();
  write(LISTING, R"~((/, " Computation finished at ", A11, 1X, A8))~", st.date, st.time);
}
