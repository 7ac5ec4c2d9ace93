// Velocity model "MOD": grid, fixed nodes, node values; parameter numbering and maps.
#include <limits>
#include <string>
#include <vector>

#include "driver/input.h"
#include "model/velocity_grid.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

namespace {
constexpr int MAXFIX = 30000;  // fixed-node records

// The fixed-node records as read (i, j, k).
Table<int, 3, MAXFIX> fixed_nodes;

constexpr const char* LAYER_SET = "(/, \" layer\", I3, 5X, A1, \" velocity\", 10X, \"z =\", F7.1)";

// A node count of the grid record outside 3..30 stops the run.
void check_count(const char* name, int n) {
  if (n >= 3 && n <= MAXNODE) return;
  write("output.txt", "(\" MOD grid record: \", A2, \" =\", I6, \", must be 3 to 30\")", name, n);
  STOP(std::string("MOD grid record: ") + name + " outside 3 to 30");
}

// Read the n node positions of one axis; lines: the line of each position.
void read_axis(const char* name, Table<float, MAXNODE>& g, int n, std::vector<long>& lines) {
  ReadNames rn(std::string("the node positions ") + name, {name});
  read_free("MOD", range(&g(1), n));
  lines = rn.lines;
}

// Node positions must increase strictly along an axis, and by at least the map step: the
// lookup map takes at most one node per step, so two nodes within one step leave a cell
// that no position maps to, and the points near it are interpolated over the wrong cell.
// (A spacing within 0.1 % of bld is one step: decimal positions are not exact in binary.)
void check_axis(const char* name, const Table<float, MAXNODE>& g, int n, const std::vector<long>& lines) {
  const float bld = VMOD3D.bld;
  for (int i = 2; i <= n; ++i) {
    if (!(g(i) > g(i - 1))) {
      write("output.txt", "(\" MOD node positions: \", A5, \"(\", I2, \") =\", F10.3, \" is not above \", A5, \"(\", I2, \") =\", F10.3)",
            name, i, g(i), name, i - 1, g(i - 1));
      STOP(std::string("MOD node positions along ") + name + " do not increase");
    }
    if (double(g(i)) - g(i - 1) >= double(bld) * 0.999) continue;
    const long line = std::size_t(i) <= lines.size() ? lines[std::size_t(i - 1)] : 0;
    const std::string where = "MOD line " + std::to_string(line);
    const std::string a = std::string(name) + "(" + std::to_string(i - 1) + ")", b = std::string(name) + "(" + std::to_string(i) + ")";
    write("output.txt", R"~((" ******* INPUT ERROR in ", A, ": ", A, " =", E12.4, " and ", A, " =", E12.4, )~"
          R"~(" are closer than bld =", F4.1, " km; STOP"))~", where, a, g(i - 1), b, g(i), bld);
    STOP(where + ": " + a + " and " + b + " are closer than bld");
  }
}

// Physical ranges of the node values (km/s for velocities).
struct Bounds {
  float lo, hi;
  const char* text;
};
constexpr Bounds VELOCITY{0.01f, 100.0f, "0.01 to 100 km/s"};
constexpr Bounds VPVS{0.1f, 10.0f, "0.1 to 10"};
constexpr Bounds FINITE{0.0f, std::numeric_limits<float>::max(), "finite"};

// Every value of a row of node values must be above 0 and within its physical range.
void check_row(const char* what, const float* row, int nx, int j, int k, const Bounds& b) {
  for (int i = 1; i <= nx; ++i) {
    const float v = row[i - 1];
    if (!(v > 0.0f)) {
      write("output.txt", R"~((" MOD ", A, " at node (", I2, ",", I2, ",", I2, ") is", F10.3, ", must be above 0"))~",
            what, i, j, k, v);
      STOP(std::string("MOD ") + what + " not above 0");
    }
    if (!(v >= b.lo && v <= b.hi)) {
      write("output.txt", R"~((" MOD ", A, " at node (", I2, ",", I2, ",", I2, ") is", E12.4, ", must be ", A))~", what,
            i, j, k, v, b.text);
      STOP(std::string("MOD ") + what + " out of range");
    }
  }
}

// Names of a row of node values in the messages on a record that cannot be read.
std::string row_of(int j, int k) { return " of layer " + std::to_string(k) + ", row " + std::to_string(j); }
std::string node_of(int j, int k) { return "node (#, " + std::to_string(j) + ", " + std::to_string(k) + ")"; }

// Is (i, j, k) an interior node of a velocity set the run has?
bool interior(int i, int j, int k) {
  const VMOD3D_t& m = VMOD3D;
  if (i < 2 || i > m.nx - 1 || j < 2 || j > m.ny - 1) return false;
  if (k >= 2 && k <= m.nz - 1) return true;
  return CONTRL.iuses == 2 && k >= m.nz + 2 && k <= 2 * m.nz - 1;
}

// Read the fixed-node records up to the one whose i is 0 or less; returns their number.
int read_fixed_nodes() {
  int n = 0;
  for (;;) {
    int i = 0, j = 0, k = 0;
    ReadNames rn("a fixed-node record", {"i", "j", "k"});
    read("MOD", "(3I3)", i, j, k);
    if (i <= 0) return n;
    if (n == MAXFIX) {
      write("output.txt", "(\" MOD: more than\", I6, \" fixed-node records\")", MAXFIX);
      STOP("more fixed-node records in MOD than the program holds");
    }
    ++n;
    fixed_nodes(1, n) = i;
    fixed_nodes(2, n) = j;
    fixed_nodes(3, n) = k;
  }
}

// Flag the fixed nodes in nfix and echo the flags layer by layer.
void flag_fixed_nodes(int inf) {
  VMOD3D_t& v = VMOD3D;
  MODINV_t& mi = MODINV;
  for (int n = 1; n <= inf; ++n) {
    const int i = fixed_nodes(1, n), j = fixed_nodes(2, n), k = fixed_nodes(3, n);
    if (!interior(i, j, k)) continue;  // no parameter: the count check below reports it
    int kk;
    if (k > v.nz) {
      kk = k - 4;
      --mi.nfrees;
    } else {
      kk = k - 2;
      --mi.nfreep;
    }
    mi.nfix((j - 2) * mi.nx2 + kk * mi.nxy2 + (i - 1)) = 1;
  }
  write("output.txt", "(/, \" velocity FIXED at the following nodes(1):\")");
  for (int t = 1; t <= CONTRL.iuses; ++t) {
    for (int k = 2; k <= v.nz - 1; ++k) {
      if (CONTRL.iuseq == 1)
        write("output.txt", "(/, \" layer\", I3, 5X, \"Q\", 10X, \"z =\", F7.1)", k, v.zgrid(k));
      else if (t == 1)
        write("output.txt", "(/, \" layer\", I3, 5X, A1, \"-velocity nodes\", 10X, \"z =\", F7.1)", k, "P", v.zgrid(k));
      else
        write("output.txt", "(/, \" layer\", I3, 5X, \"Vp/Vs\", 10X, \"z =\", F7.1)", k, v.zgrid(k));
      for (int j = 2; j <= v.ny - 1; ++j) {
        const int m0 = (t - 1) * mi.ninner + (k - 2) * mi.nxy2 + (j - 2) * mi.nx2 + 1;
        write("output.txt", "(\"    \", 18I6)", range(&mi.nfix(m0), mi.nx2));
      }
    }
  }
}

// Read the second set (Vp/Vs or Q), echo it, and fill the second-set layers of vel.
void read_second_set() {
  VMOD3D_t& v = VMOD3D;
  const bool q = CONTRL.iuses != 2;
  for (int k = 1; k <= v.nz; ++k) {
    if (q)
      write("output.txt", "(/, \" layer\", I3, 5X, \"Q\", 10X, \"z =\", F7.1)", k, v.zgrid(k));
    else
      write("output.txt", "(/, \" layer\", I3, 5X, \"Vp/Vs\", 10X, \"z =\", F7.1)", k, v.zgrid(k));
    for (int j = 1; j <= v.ny; ++j) {
      ReadNames rn(std::string(q ? "the Q values" : "the Vp/Vs values") + row_of(j, k), {node_of(j, k).c_str()});
      if (q) {
        read("MOD", "(20F7.1)", range(&v.qval(1, j, k), v.nx));
        write("output.txt", "(20F7.1)", range(&v.qval(1, j, k), v.nx));
        check_row("Q", &v.qval(1, j, k), v.nx, j, k, FINITE);
      } else {
        read_free("MOD", range(&v.vpvs(1, j, k), v.nx));
        write("output.txt", "(20F6.2)", range(&v.vpvs(1, j, k), v.nx));
        check_row("Vp/Vs", &v.vpvs(1, j, k), v.nx, j, k, VPVS);
      }
    }
  }
  for (int k = 1; k <= v.nz; ++k) {
    for (int j = 1; j <= v.ny; ++j)
      for (int i = 1; i <= v.nx; ++i)
        v.vel(i, j, v.nz + k) = q ? float(double(v.vel(i, j, k)) * v.qval(i, j, k))
                                  : float(double(v.vel(i, j, k)) / v.vpvs(i, j, k));
    if (q)
      write("output.txt", "(/, \" layer\", I3, 5X, \"Q * Vp\", 10X, \"z =\", F7.1)", k, v.zgrid(k));
    else
      write("output.txt", LAYER_SET, k, "S", v.zgrid(k));
    for (int j = 1; j <= v.ny; ++j) write("output.txt", "(20F7.1)", range(&v.vel(1, j, v.nz + k), v.nx));
    // Q times Vp follows from values already checked; S velocities have their own range.
    if (!q)
      for (int j = 1; j <= v.ny; ++j) check_row("S velocity", &v.vel(1, j, v.nz + k), v.nx, j, k, VELOCITY);
  }
}

// Number parameter m as the next inversion parameter.
void number(int m, int& count) {
  MODINV_t& mi = MODINV;
  ++count;
  if (m <= MAXPAR) mi.ipnode(m) = count;
  if (count <= MAXPARI) mi.ndpar(count) = m;
}
}  // namespace

// Read "MOD", echo it, number the parameters, check the capacities, build the lookup maps.
void INPUT3() {
  VMOD3D_t& v = VMOD3D;
  MODINV_t& mi = MODINV;
  const CONTRL_t& c = CONTRL;

  {
    ReadNames rn("the grid record", {"bld", "nx", "ny", "nz"});
    read("MOD", "(F4.1, 3I3)", v.bld, v.nx, v.ny, v.nz);
  }
  if (v.bld != 1.0f && v.bld != 0.1f) {
    write("output.txt", "(/, \"******** STOP *********, bld must be 1.0 or 0.1,        not \", F6.2)", v.bld);
    STOP("bld in MOD is not 1.0 or 0.1");
  }
  check_count("nx", v.nx);
  check_count("ny", v.ny);
  check_count("nz", v.nz);
  if ((v.nx - 2) * (v.ny - 2) * c.iuses * (v.nz - 2) > MAXPAR) {
    write("output.txt", "(\"0Too many nodes for program array sizes.\")");
    STOP("too many nodes in MOD for the program arrays");
  }
  std::vector<long> xlines, ylines, zlines;
  read_axis("xgrid", v.xgrid, v.nx, xlines);
  read_axis("ygrid", v.ygrid, v.ny, ylines);
  read_axis("zgrid", v.zgrid, v.nz, zlines);
  write("output.txt",
        "(/, /, \" velocity grid size:\", /, \"bld =\", F4.1, 5X, \" nx =\", I3, 5X, \"ny =\", I3, 5X, \"nz =\", I3)",
        v.bld, v.nx, v.ny, v.nz);
  write("output.txt", "(/, \" xgrid\", /, 3X, 20F7.1)", range(&v.xgrid(1), v.nx));
  write("output.txt", "(/, \" ygrid\", /, 3X, 20F7.1)", range(&v.ygrid(1), v.ny));
  write("output.txt", "(/, \" zgrid\", /, 3X, 20F7.1, /)", range(&v.zgrid(1), v.nz));
  check_axis("xgrid", v.xgrid, v.nx, xlines);
  check_axis("ygrid", v.ygrid, v.ny, ylines);
  check_axis("zgrid", v.zgrid, v.nz, zlines);

  mi.inf = read_fixed_nodes();

  write("output.txt", "(/, /, \" velocity values on three-dimensional grid\")");
  for (int k = 1; k <= v.nz; ++k) {
    write("output.txt", LAYER_SET, k, "P", v.zgrid(k));
    for (int j = 1; j <= v.ny; ++j) {
      ReadNames rn("the P velocities" + row_of(j, k), {node_of(j, k).c_str()});
      read_free("MOD", range(&v.vel(1, j, k), v.nx));
      write("output.txt", "(20F6.2)", range(&v.vel(1, j, k), v.nx));
      check_row("P velocity", &v.vel(1, j, k), v.nx, j, k, VELOCITY);
    }
  }
  if (c.iuses == 2 || c.iuseq == 1) read_second_set();

  mi.nx2 = v.nx - 2;
  mi.nxy2 = (v.nx - 2) * (v.ny - 2);
  mi.nz2 = v.nz - 2;
  mi.ninner = mi.nz2 * mi.nxy2;
  mi.nx1 = v.nx - 1;
  mi.ny1 = v.ny - 1;
  mi.nz1 = v.nz - 1;
  mi.nparv = mi.ninner * c.iuses;
  mi.npar = mi.nparv + (c.invdel != 0 ? c.nsta * c.iuses : 0);
  mi.nfreep = mi.ninner;
  mi.nfrees = mi.ninner;
  if (mi.inf != 0) flag_fixed_nodes(mi.inf);

  int count = 0;
  for (int m = 1; m <= mi.nparv; ++m) {
    if (mi.nfix(m) != 1) number(m, count);
    else mi.ipnode(m) = 0;
  }
  const int nfixed = mi.nparv - count;
  if (nfixed != mi.inf) {
    write("output.txt",
          "(/, \" **** number of fixed nodes input,\", I4, \", does not equal velocity nodes,\", I4, \", minus invert\","
          " \" nodes,\", I4, \".  Continue with inf=\", I5, \" ****\", /)",
          mi.inf, mi.nparv, count, nfixed);
    mi.inf = nfixed;
  }
  mi.nparvi = mi.nparv - mi.inf;
  mi.npari = mi.npar - mi.inf;
  if (c.invdel != 0) {
    for (int m = mi.nparv + 1; m <= mi.npar; ++m) {
      int s = m - mi.nparv;
      if (s > c.nsta) s -= c.nsta;
      if (OBSERV.nfixst(s) != 1) number(m, count);
    }
    mi.npari = count;
  }
  write("output.txt", "(\" INPUT3:npar,nparv,npari,nparvi\", 4I6)", mi.npar, mi.nparv, mi.npari, mi.nparvi);
  if (mi.npari > MAXPARI) {
    write("output.txt", "(/, \"  ****** STOP ******\", /, I8, \" parameters to invert for\", \", program arrays only allow\", I6)",
          mi.npari, MAXPARI);
    STOP("too many parameters to invert for");
  }
  if (mi.npar > MAXPAR) {
    write("output.txt", "(/, \"  ****** STOP ******\", /, I8, \" parameters, arrays are \", \"for \", I8)", mi.npar, MAXPAR);
    STOP("too many model parameters");
  }
  BLDMAP();
}
