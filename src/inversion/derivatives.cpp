#include "inversion/derivatives.h"

#include <cmath>

#include "inversion/forward.h"
#include "model/velocity_grid.h"
#include "raytrace/pseudo_bending.h"
#include "raytrace/ray_shooting.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

namespace {
// Nearest integer, halves away from zero.
inline int nint(double v) { return int(v < 0.0 ? std::ceil(v - 0.5) : std::floor(v + 0.5)); }

// Neighbour node along an axis as the velocity lookup pairs it: the next one, or at the
// last node the one before.
inline int neighbour(int i, int n) { return i + 1 <= n ? i + 1 : i - 1; }

// The run cannot go on: a used corner has no velocity inversion number.
[[noreturn]] void corner_failure(int ne, int no, int j, int c, float x, float y, float z, float v,
                                 const int (&ip)[4], const int (&in)[9], const float (&wv)[9]) {
  write("output.txt",
        "(\" *** Error in TTMDER, accessing\", \" gridpoint outside of velocity inversion\", \" gridpoints, ini=\","
        " I5, \", ijk=\", I5, /, 22X, \"Probably boundary gridpoints are\", \" too close (TTMDER tries to write DTM\","
        " \" elements with wv >= 0.05)\")",
        j, c);
  write("output.txt",
        "(\" ne=\", I5, \", no=\", I5, \", xp=\", F8.2, \", yp=\", F8.2, \", zp=\", F8.2, \", v=\", F8.3, /, 21X,"
        " \"ip=\", I6, \",   jp=\", I6, \",   kp=\", I6, \",   kpg=\", I6)",
        ne, no, x, y, z, v, ip[0], ip[1], ip[2], ip[3]);
  for (int i = 1; i <= 8; ++i)
    write("output.txt", "(\" in(\", I1, \")=\", I6, \" wv(\", I1, \")=\", E15.5)", i, in[i], i, wv[i]);
  write("output.txt", "(\" * * * * STOP * * * * (to avoid\", \" writing outside of defined DTM array)\")");
  STOP("a derivative outside the DTM array");
}

// Integrate the model derivatives of reading no along its stored ray into dtm and hit.
void model_derivatives(int ne, int no, int ph) {
  const CONTRL_t& ct = CONTRL;
  const VMOD3D_t& vm = VMOD3D;
  MODINV_t& mi = MODINV;
  const RPATH_t& rp = RPATH;
  if (!(ct.stepint > 0.0f)) {
    write("output.txt", "(\" *** Error in TTMDER: step length for integration must be positive, stepint=\", E12.4)",
          ct.stepint);
    STOP("stepint is not above 0");
  }
  const bool qrun = ct.iuseq != 0;
  const long col = long(no - 1) * mi.npari;
  Table<float, MAXDTM>& dtm = derivative_table();
  const int npt = rp.nraypt(no);
  for (int i = 1; i < npt; ++i) {
    const float px = rp.raypt(1, i, no), py = rp.raypt(2, i, no), pz = rp.raypt(3, i, no);
    const float dx = float(double(rp.raypt(1, i + 1, no)) - px);
    const float dy = float(double(rp.raypt(2, i + 1, no)) - py);
    const float dz = float(double(rp.raypt(3, i + 1, no)) - pz);
    const float L = float(std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz));
    // A segment absurdly long for the step length (positions far off any real grid) is
    // integrated in at most a million steps: the count stays an integer.
    const double steps = double(L) / ct.stepint;
    const int nstep = (steps < 1.0e6 ? nint(steps) : 1000000) + 1;
    const float dl = float(double(L) / nstep);
    for (int k = 1; k <= nstep; ++k) {
      const float x = float(double(px) + (k - 0.5) * dx / nstep);
      const float y = float(double(py) + (k - 0.5) * dy / nstep);
      const float z = float(double(pz) + (k - 0.5) * dz / nstep);
      float v;
      if (qrun) {
        VEL3(1, x, y, z, v);
        float v0;
        VEL3(0, x, y, z, v0);
      } else {
        VEL3(ph, x, y, z, v);
      }
      const WEIGHT_t& w = WEIGHT;
      const int ip[4] = {w.ip, w.jp, w.kp, w.kpg};
      const float dlv = float(double(dl) / v);
      // Corner nodes as the lookup used them; corners on the outer node layer get weight 0.
      const int ic[2] = {w.ip, neighbour(w.ip, vm.nx)};
      const int jc[2] = {w.jp, neighbour(w.jp, vm.ny)};
      const int kc[2] = {w.kpg, neighbour(w.kpg, vm.nz)};
      int in[9];
      float wv[9];
      for (int c = 1; c <= 8; ++c) {
        const int a = ic[(c - 1) & 1], b = jc[((c - 1) >> 1) & 1], g = kc[(c - 1) >> 2];
        in[c] = (a - 1) + (b - 2) * mi.nx2 + (g - 2) * mi.nxy2 + ph * mi.ninner;
        const bool outer = a == 1 || a == vm.nx || b == 1 || b == vm.ny || g == 1 || g == vm.nz;
        wv[c] = outer ? 0.0f : w.wv(c);
      }
      float vp = 0.0f;
      if (ph == 1) VEL3(0, x, y, z, vp);
      for (int c = 1; c <= 8; ++c) {
        if (wv[c] < 0.05f) continue;
        const int m = in[c];
        const bool inside = m >= 1 && m <= MAXPAR;
        if (inside && mi.nfix(m) == 1) continue;
        const int j = inside ? mi.ipnode(m) : 0;
        if (j <= 0 || j > mi.nparvi) corner_failure(ne, no, j, c, x, y, z, v, ip, in, wv);
        add_hit(m, wv[c]);
        float& d = dtm.at(col + j);
        if (ph == 1) {
          d = float(d + double(dl) * wv[c] / vp);
        } else {
          const int a = ic[(c - 1) & 1], b = jc[((c - 1) >> 1) & 1], g = kc[(c - 1) >> 2];
          const float vc = vm.vel(a, b, qrun ? g + vm.nz : g);
          d = float(d + double(wv[c]) * dlv * vc / v);
        }
      }
    }
  }
}
}  // namespace

// Residual, hypocentre derivatives and (forward mode) model and station derivatives of one reading.
void TTMDER(int ne, int no, int mderiv, float tt) {
  const CONTRL_t& ct = CONTRL;
  OBSERV_t& ob = OBSERV;
  HYPINV_t& hy = HYPINV;
  MODINV_t& mi = MODINV;
  const RPATH_t& rp = RPATH;
  const int ph = ob.iphs(no, ne);

  // Slowness at the source and the spatial derivatives along the first segment.
  const float x1 = rp.raypt(1, 1, no), y1 = rp.raypt(2, 1, no), z1 = rp.raypt(3, 1, no);
  float vsrc;
  VEL3(ct.iuseq != 0 ? 1 : ph, x1, y1, z1, vsrc);
  float u = float(1.0 / vsrc);
  if (ph == 1) {
    float vp;
    VEL3(0, x1, y1, z1, vp);
    u = float(1.0 / vsrc - 1.0 / vp);
  }
  const float d[3] = {float(double(rp.raypt(1, 2, no)) - x1), float(double(rp.raypt(2, 2, no)) - y1),
                      float(double(rp.raypt(3, 2, no)) - z1)};
  const float L = float(std::sqrt(double(d[0]) * d[0] + double(d[1]) * d[1] + double(d[2]) * d[2]));
  hy.dthyp(no, 1) = ph == 1 ? 0.0f : 1.0f;
  for (int k = 1; k <= 3; ++k) hy.dthyp(no, 1 + k) = L > 0.0f ? float(-double(u) * d[k - 1] / L) : 0.0f;
  if (ne > ct.neqs && ne <= ct.neqs + ct.nbls)
    for (int k = 2; k <= 4; ++k) hy.dthyp(no, k) = 0.0f;

  if (mderiv != 0 && mi.nparvi != 0) model_derivatives(ne, no, ph);

  // Residual; an S-P reading takes the time of its P leg traced from the same source.
  const int sta = ob.iobsta(no, ne);
  hy.res(no) = float(double(ob.tobs(no, ne)) - EVENTS.evsec(ne) - tt - ob.pdl(sta));
  if (ph == 1) {
    float tp = 0.0f;
    ob.iphs(no, ne) = 0;
    if (ct.i3d == 4)
      TRVHET(ne, no, tp, 1);
    else
      PATH(ne, no, x1, y1, z1, tp);
    ob.iphs(no, ne) = 1;
    hy.res(no) = float(double(ob.tobs(no, ne)) - (double(tt) - tp) - ob.spdl(sta));
  }

  // Station term.
  if (mderiv != 0 && ct.invdel != 0 && ob.nfixst(sta) != 1) {
    const int p = mi.nparv + sta + (ph == 1 ? ct.nsta : 0);
    const int j = mi.ipnode(p);
    derivative_table().at(long(no - 1) * mi.npari + j) = 1.0f;
    add_hit(p, 1.0f);
  }
}
