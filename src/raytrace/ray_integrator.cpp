#include "raytrace/ray_integrator.h"

#include <cmath>
#include <cstring>

#include "raytrace/shooting_grid.h"
#include "raytrace/spline_slowness.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {
// A value the program keeps in single precision. The store through volatile makes the rounding
// happen wherever the value is used again: GCC's vectorised code otherwise keeps the wider
// intermediate of a float assignment, and the -O2 and -O3 programs then differ.
inline float kept(double v) {
  volatile float f = float(v);
  return f;
}

const bool registered = register_reset([] { RAYPOS = {}; });

// Squared slowness with gradient and second derivatives of the last evaluation.
struct Field {
  float u = 0, ux = 0, uy = 0, uz = 0, uxx = 0, uyy = 0, uzz = 0, uxy = 0, uxz = 0, uyz = 0;
};
inline void evaluate(int iphs, float x, float y, float z, Field& f, int ider, int& ier) {
  VITEST(iphs, x, y, z, f.u, f.ux, f.uy, f.uz, f.uxx, f.uyy, f.uzz, f.uxy, f.uxz, f.uyz, ider, ier);
}

inline void store_point(int no, int k, float x, float y, float z) {
  RPATH.raypt(1, k, no) = x;
  RPATH.raypt(2, k, no) = y;
  RPATH.raypt(3, k, no) = z;
}
}  // namespace

// Shoot one ray to the station plane, integrating the ray and its paraxial solutions.
void RAY2(int no, int iphs, float tet, float phi, float xs, float ys, float zs, float delta, float& pxtir,
          float& pytir, float& pztir, float& xps, float& yps, float zps, float& pxps, float& pyps, float& pzps,
          float& tps, float& dxdphi, float& dydphi, float& dpxdphi, float& dpydphi, float& dxdtet, float& dydtet,
          float& dpxdtet, float& dpydtet, int& ier, int istore, int& idir) {
  const bool log = RAYDE.ides >= 2;
  ier = 0;
  dxdphi = dydphi = dpxdphi = dpydphi = 0.0f;
  dxdtet = dydtet = dpxdtet = dpydtet = 0.0f;
  idir = (double(zs) - zps < -1.0e-5f) ? -1 : 1;

  // The source evaluation also yields the gradient that starts the first step.
  Field f;
  int iv = 0;
  evaluate(iphs, xs, ys, zs, f, 1, iv);
  if (iv != 0) {
    if (log) write_free("rkplog.txt", " vitesse source erreur  ier: ", iv);
    ier = 102;
    return;
  }
  const float s0 = std::sqrt(f.u);
  // Single-precision sine and cosine (the library's float functions, so that no optimisation
  // level can keep a wider value in their place).
  const float st = std::sin(tet), ct = std::cos(tet);
  const float sp = std::sin(phi), cp = std::cos(phi);
  float p0[3] = {kept(double(s0) * st * cp), kept(double(s0) * st * sp), kept(double(s0) * ct)};
  pxtir = p0[0];
  pytir = p0[1];
  pztir = p0[2];
  RAYPOS = {xs, ys, zs, xs, ys, zs};
  float q[3][3] = {}, pp[3][3] = {};  // paraxial solution i: q[i], pp[i]
  for (int i = 0; i < 3; ++i) pp[i][i] = s0;

  const float h0 = RAYDE.ampr;
  float h = h0, h2 = kept(0.5 * h0);
  bool last = false;
  tps = 0.0f;
  float uprev = f.u;
  if (istore > 0) store_point(no, 1, xs, ys, zs);
  int k = 1;
  bool start_known = true;  // the gradient at the step start is already in f
  float x1[3] = {xs, ys, zs}, p1[3] = {p0[0], p0[1], p0[2]};
  float qn[3][3], pn[3][3];
  for (;;) {
    ++k;
    if (k > MAXRAYPT) {
      if (log) {
        write_free("rkplog.txt", " rai ne rencontre pas le plan z=qzs ");
        write_free("rkplog.txt", RAYPOS.zr1, zps, k);
      }
      ier = 100;
      return;
    }
    const float x0[3] = {RAYPOS.xr0, RAYPOS.yr0, RAYPOS.zr0};
    if (!start_known) {
      evaluate(iphs, x0[0], x0[1], x0[2], f, 1, iv);
      if (iv != 0) {
        if (log) write_free("rkplog.txt", " vitesse erreur premiere passe", iv, " rp: ", k);
        ier = 102;
        return;
      }
    }
    const float g0[3] = {f.ux, f.uy, f.uz};
    int iend = 0;
    for (;;) {  // trial step from x0 with the current h
      float xm[3], pm[3];
      for (int c = 0; c < 3; ++c) {
        xm[c] = kept(double(x0[c]) + double(h2) * p0[c]);
        pm[c] = kept(double(p0[c]) + 0.5 * h2 * g0[c]);
      }
      evaluate(iphs, xm[0], xm[1], xm[2], f, 2, iv);
      if (iv != 0) {
        if (log) write_free("rkplog.txt", " vit. erreur deuxieme passe ", iv, " rp: ", k);
        ier = 102;
        return;
      }
      const float gm[3] = {f.ux, f.uy, f.uz};
      for (int c = 0; c < 3; ++c) {
        x1[c] = kept(double(x0[c]) + double(h) * pm[c]);
        p1[c] = kept(double(p0[c]) + 0.5 * h * gm[c]);
      }
      RAYPOS.xr1 = x1[0];
      RAYPOS.yr1 = x1[1];
      RAYPOS.zr1 = x1[2];
      // A failure here leaves the midpoint's values standing in for the end point's.
      evaluate(iphs, x1[0], x1[1], x1[2], f, 2, iend);
      for (int i = 0; i < 3; ++i) {
        const float* Q = q[i];
        for (int c = 0; c < 3; ++c) qn[i][c] = kept(double(Q[c]) + double(h) * pp[i][c]);
        pn[i][0] = kept(double(pp[i][0]) + 0.5 * h * (double(f.uxx) * Q[0] + double(f.uxy) * Q[1] + double(f.uxz) * Q[2]));
        pn[i][1] = kept(double(pp[i][1]) + 0.5 * h * (double(f.uxy) * Q[0] + double(f.uyy) * Q[1] + double(f.uyz) * Q[2]));
        pn[i][2] = kept(double(pp[i][2]) + 0.5 * h * (double(f.uxz) * Q[0] + double(f.uyz) * Q[1] + double(f.uzz) * Q[2]));
      }
      bool crossing = false;
      if (idir == 1) {
        crossing = x1[2] <= zps;
      } else if (idir == -1 && x1[2] > zps) {
        const float r = kept(std::sqrt((double(xs) - x1[0]) * (double(xs) - x1[0]) +
                                        (double(ys) - x1[1]) * (double(ys) - x1[1])));
        if (double(delta) - r >= 0.5f) {
          idir = 1;  // passes below the plane short of the station: must turn and come up
        } else {
          crossing = true;
        }
      }
      if (!crossing) break;
      h = kept(0.5 * h);
      h2 = kept(0.5 * h2);
      if (h >= double(0.1f) * h0) continue;
      last = true;
      break;
    }
    tps = kept(double(tps) + 0.5 * (double(uprev) + f.u) * h);
    uprev = f.u;
    RAYPOS.xr0 = x1[0];
    RAYPOS.yr0 = x1[1];
    RAYPOS.zr0 = x1[2];
    for (int c = 0; c < 3; ++c) p0[c] = p1[c];
    std::memcpy(q, qn, sizeof q);
    std::memcpy(pp, pn, sizeof pp);
    // The end point is the next step's start: its successful evaluation serves again.
    start_known = (iend == 0);
    if (last) break;
    const CADRE_t& fr = CADRE;
    if (x1[0] < fr.xfmin || x1[0] > fr.xfmax || x1[1] < fr.yfmin || x1[1] > fr.yfmax || x1[2] < fr.zfmin ||
        x1[2] > fr.zfmax) {
      if (log) {
        write_free("rkplog.txt", " rai sort du cadre xfmin,xfmax,zfmin,zfmax ");
        write_free("rkplog.txt", fr.xfmin, fr.xfmax, fr.yfmin, fr.yfmax, fr.zfmin, fr.zfmax);
        write_free("rkplog.txt", " x,y,z ", x1[0], x1[1], x1[2]);
      }
      ier = 101;
      return;
    }
    if (istore > 0) store_point(no, k, x1[0], x1[1], x1[2]);
  }

  xps = x1[0];
  yps = x1[1];
  pxps = p1[0];
  pyps = p1[1];
  pzps = p1[2];
  // Perturbations per radian of phi and of tet, projected onto the plane.
  float dq[3], dp[3];
  int ierp = 0;
  for (int c = 0; c < 3; ++c) {
    dq[c] = kept(double(st) * (double(cp) * q[1][c] - double(sp) * q[0][c]));
    dp[c] = kept(double(st) * (double(cp) * pp[1][c] - double(sp) * pp[0][c]));
  }
  PARSUR(dq[0], dq[1], dq[2], dp[0], dp[1], dp[2], dxdphi, dydphi, dpxdphi, dpydphi, xps, yps, zps, pxps, pyps, pzps,
         iphs, ierp, f.ux, f.uy, f.uz);
  if (ierp == 0) {
    for (int c = 0; c < 3; ++c) {
      dq[c] = kept(double(ct) * (double(cp) * q[0][c] + double(sp) * q[1][c]) - double(st) * q[2][c]);
      dp[c] = kept(double(ct) * (double(cp) * pp[0][c] + double(sp) * pp[1][c]) - double(st) * pp[2][c]);
    }
    PARSUR(dq[0], dq[1], dq[2], dp[0], dp[1], dp[2], dxdtet, dydtet, dpxdtet, dpydtet, xps, yps, zps, pxps, pyps,
           pzps, iphs, ierp, f.ux, f.uy, f.uz);
  }
  if (ierp != 0) {
    if (log) write_free("rkplog.txt", " ray3 prolong surface libre erreur ");
    ier = 102;
    return;
  }
  const float d2 = kept((double(xps) - xs) * (double(xps) - xs) + (double(yps) - ys) * (double(yps) - ys) +
                         (double(zps) - zs) * (double(zps) - zs));
  if (d2 < 1.0e-5f) {
    if (log) write_free("rkplog.txt", " obser=source ", xps, yps, zps, xs, ys, zs);
    ier = 104;
    // A ray that comes back to the source after more than 0.1 s is a real ray.
    if (tps <= 0.1f) return;
    ier = 0;
  }
  if (istore > 0) {
    store_point(no, k, x1[0], x1[1], x1[2]);
    RPATH.nraypt(no) = k;
  }
}

void PARSUR(float dqx, float dqy, float dqz, float dpx, float dpy, float dpz, float& sqx, float& sqy, float& spx,
            float& spy, float x, float y, float z, float px, float py, float pz, int iphs, int& ier, float gx,
            float gy, float gz) {
  ier = 0;
  if (std::fabs(pz) < 1.0e-8f) {
    ier = 105;
    return;
  }
  const float tau = kept(-double(dqz) * (1.0 / pz));
  sqx = kept(double(dqx) + double(px) * tau);
  sqy = kept(double(dqy) + double(py) * tau);
  // The gradient at the plane point; where it cannot be evaluated the end point's stands.
  float u = 0, ux = gx, uy = gy, uz = gz, uxx, uyy, uzz, uxy, uxz, uyz;
  int iv;
  VITEST(iphs, x, y, z, u, ux, uy, uz, uxx, uyy, uzz, uxy, uxz, uyz, 1, iv);
  spx = kept(double(dpx) + 0.5 * ux * tau);
  spy = kept(double(dpy) + 0.5 * uy * tau);
}
