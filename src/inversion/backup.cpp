#include "inversion/backup.h"

#include "model/model_snapshot.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

// Station terms (P delays 1..nsta, then S-P delays) whose recorded adjustment the first back-up of
// the run turned into the back-up step.
struct BKSTA_t {
  Table<int, 2 * MAXSTA> halved;
};
BKSTA_t BKSTA;
const bool registered = register_zero<BKSTA>();

// Take back the recorded adjustment of station term t (model parameter p) when it passes the hit
// test of the pass just located; the first back-up turns the recording into minus half the step.
// The second applies only what the first turned, so that a term which failed the test then cannot
// have the step itself added again.
bool back_up_delay(int t, int p, bool fixed, float& delay, int ibackup) {
  MODINV_t& mi = MODINV;
  float& dv = mi.dvadj(p);
  const bool passes = !fixed && mi.khit(p) != 0 && mi.hit(p) >= CONTRL.hitct;
  if (ibackup == 0) {
    BKSTA.halved(t) = passes ? 1 : 0;
    if (passes) dv = float(-double(dv) / 2.0);
  } else if (BKSTA.halved(t) == 0) {
    return false;
  }
  if (!passes) return false;
  delay = float(double(delay) + dv);
  return true;
}

}  // namespace

void VELBKU(int ibackup) {
  const CONTRL_t& ct = CONTRL;
  MODINV_t& mi = MODINV;
  VMOD3D_t& vm = VMOD3D;
  OBSERV_t& ob = OBSERV;
  const int nz = vm.nz;
  int nvadj = 0, nsadj = 0;

  // Velocity nodes the last step adjusted.
  for (int m = 1; m <= mi.nparvi; ++m) {
    const int p = mi.ndpar(m);
    float& dv = mi.dvadj(p);
    if (dv == 0.0f) continue;
    const int k = (p - 1) / mi.nxy2 + 2;
    const int j = (p - 1 - (k - 2) * mi.nxy2) / mi.nx2 + 2;
    const int i = p - (k - 2) * mi.nxy2 - (j - 2) * mi.nx2 + 1;
    if (ibackup == 0) dv = float(-double(dv) / 2.0);
    if (k >= nz) {
      // Second-set node: Vp/Vs, k counted in the stacked numbering.
      vm.vpvs(i, j, k + 2 - nz) = float(double(vm.vpvs(i, j, k + 2 - nz)) + dv);
    } else if (ct.iuseq != 0) {
      // Q run: the parameter is Q x Vp in the second-set layer; Q follows from it.
      const float vp = vm.vel(i, j, k);
      float& qvp = vm.vel(i, j, nz + k);
      qvp = float(double(qvp) + dv);
      vm.qval(i, j, k) = float(double(qvp) / vp);
      if (vm.qval(i, j, k) <= 0.0f) {
        vm.qval(i, j, k) = 1.0f;
        qvp = vp;
      }
    } else {
      vm.vel(i, j, k) = float(double(vm.vel(i, j, k)) + dv);
    }
    ++nvadj;
  }

  // S velocity follows from P velocity and Vp/Vs at every node.
  if (ct.iuses != 1)
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= vm.ny; ++j)
        for (int i = 1; i <= vm.nx; ++i) vm.vel(i, j, nz + k) = float(double(vm.vel(i, j, k)) / vm.vpvs(i, j, k));
  model_changed();

  // Station delays.
  if (ct.invdel != 0)
    for (int s = 1; s <= ct.nsta; ++s) {
      const bool fixed = ob.nfixst(s) == 1;
      if (back_up_delay(s, mi.nparv + s, fixed, ob.pdl(s), ibackup)) ++nsadj;
      if (ct.iuses == 2 && back_up_delay(ct.nsta + s, mi.nparv + ct.nsta + s, fixed, ob.spdl(s), ibackup)) ++nsadj;
    }

  write("output.txt", R"~((I10, " velocity adjustments,", I10, "station corr. ", "adjustments"))~", nvadj, nsadj);
}
