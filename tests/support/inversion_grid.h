// A small grid with its parameter numbering, for tests of the inversion step and its
// report: node values, counts and maps set as the model reader sets them.
#pragma once
#include <filesystem>
#include <string>
#include <vector>

#include "shared/records.h"
#include "shared/textio.h"
#include "workdir.h"

namespace inversion_grid {

struct GridShape {
  int nx, ny, nz;
  int sets = 1;      // velocity sets: 1, or 2 with Vp/Vs
  int nsta = 0;      // stations; their delays are inverted when not 0
  bool q = false;    // Q run (one set, Q times Vp in the second-set layers)
  bool fixed = false;  // every velocity node fixed (only station terms inverted)
  float vp = 6.0f, vpvs = 1.75f, qv = 100.0f;
};

// Grid at 10 km spacing (z from 0 at 5 km), node values uniform, no fixed node unless
// asked, every station free; CONTRL, VMOD3D and MODINV as the control and model readers
// leave them.
inline void build(const GridShape& s) {
  CONTRL_t& c = CONTRL;
  VMOD3D_t& vm = VMOD3D;
  MODINV_t& mi = MODINV;
  c.iuses = s.sets;
  c.iusep = 1;
  c.iuseq = s.q ? 1 : 0;
  c.nsta = s.nsta;
  c.invdel = s.nsta != 0 ? 1 : 0;
  vm.nx = s.nx;
  vm.ny = s.ny;
  vm.nz = s.nz;
  for (int i = 1; i <= s.nx; ++i) vm.xgrid(i) = float(10 * (i - 1));
  for (int j = 1; j <= s.ny; ++j) vm.ygrid(j) = float(10 * (j - 1));
  for (int k = 1; k <= s.nz; ++k) vm.zgrid(k) = float(5 * (k - 1));
  for (int k = 1; k <= s.nz; ++k)
    for (int j = 1; j <= s.ny; ++j)
      for (int i = 1; i <= s.nx; ++i) {
        vm.vel(i, j, k) = s.vp;
        if (s.q) {
          vm.qval(i, j, k) = s.qv;
          vm.vel(i, j, s.nz + k) = float(double(s.vp) * s.qv);
        } else if (s.sets == 2) {
          vm.vpvs(i, j, k) = s.vpvs;
          vm.vel(i, j, s.nz + k) = float(double(s.vp) / s.vpvs);
        }
      }
  for (int st = 1; st <= s.nsta; ++st) {
    const std::string name = "S" + std::to_string(100 + st).substr(1);
    OBSERV.stn(st).set((name + " ").c_str());
  }
  mi.nx2 = s.nx - 2;
  mi.nxy2 = (s.nx - 2) * (s.ny - 2);
  mi.nz2 = s.nz - 2;
  mi.ninner = mi.nz2 * mi.nxy2;
  mi.nx1 = s.nx - 1;
  mi.ny1 = s.ny - 1;
  mi.nz1 = s.nz - 1;
  mi.nparv = mi.ninner * s.sets;
  mi.npar = mi.nparv + (c.invdel != 0 ? s.nsta * s.sets : 0);
  mi.nfreep = mi.nfrees = mi.ninner;
  int count = 0;
  for (int m = 1; m <= mi.nparv; ++m) {
    mi.nfix(m) = s.fixed ? 1 : 0;
    if (s.fixed) continue;
    mi.ipnode(m) = ++count;
    mi.ndpar(count) = m;
  }
  mi.inf = mi.nparv - count;
  mi.nparvi = count;
  for (int m = mi.nparv + 1; m <= mi.npar; ++m) {
    mi.ipnode(m) = ++count;
    mi.ndpar(count) = m;
  }
  mi.npari = count;
}

// Model parameter of interior node (i, j, k) of velocity set `set`.
inline int param(int i, int j, int k, int set = 1) {
  const MODINV_t& mi = MODINV;
  return (set - 1) * mi.ninner + (k - 2) * mi.nxy2 + (j - 2) * mi.nx2 + (i - 1);
}

// In-process run in a fresh working directory; the files are closed before they are read
// and when the test ends.
class StepDir {
 public:
  StepDir() : in_(dir.path()) { reset(); }
  ~StepDir() { close_all_files(); }
  std::vector<std::string> lines(const std::string& name) {
    close_all_files();
    return dir.lines(name);
  }
  std::string text(const std::string& name) {
    close_all_files();
    return dir.get(name);
  }
  testing_support::WorkDir dir;

 private:
  testing_support::InDir in_;
};

}  // namespace inversion_grid
