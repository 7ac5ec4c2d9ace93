#include "raytrace/ray_integrator.h"

#include <cmath>

#include "model/batched_lookup.h"
#include "raytrace/shooting_grid.h"
#include "raytrace/spline_slowness.h"
#include "shared/records.h"
#include "shared/textio.h"

// Vectors in registers pass only between inlined functions.
#pragma GCC diagnostic ignored "-Wpsabi"

namespace {
// A value the program keeps in single precision. The store through volatile makes the rounding
// happen wherever the value is used again: GCC's vectorised code otherwise keeps the wider
// intermediate of a float assignment, and the -O2 and -O3 programs then differ.
inline float kept(double v) {
  volatile float f = float(v);
  return f;
}

const bool registered = register_reset([] { RAYPOS = {}; });

using spline_lanes::Field;
using spline_lanes::V4;
using spline_lanes::kept;

QV_INLINE void store_point(RayPath* path, int k, V4 x) {
  float* p = path->xyz + 3 * (k - 1);
  p[0] = float(x[0]);
  p[1] = float(x[1]);
  p[2] = float(x[2]);
  path->last = k;
}
QV_INLINE void set_start(V4 x) {
  RAYPOS.xr0 = float(x[0]);
  RAYPOS.yr0 = float(x[1]);
  RAYPOS.zr0 = float(x[2]);
}
QV_INLINE void set_end(V4 x) {
  RAYPOS.xr1 = float(x[0]);
  RAYPOS.yr1 = float(x[1]);
  RAYPOS.zr1 = float(x[2]);
}

// The arguments of RAY2.
struct RayArgs {
  int iphs;
  float tet, phi, xs, ys, zs, delta, zps;
  RayPath* path;  // where the path goes; none when not stored
  float &pxtir, &pytir, &pztir, &xps, &yps, &pxps, &pyps, &pzps, &tps;
  float &dxdphi, &dydphi, &dpxdphi, &dpydphi, &dxdtet, &dydtet, &dpxdtet, &dpydtet;
  int &ier, &idir;
};

// RAY2 on vectors: positions, slownesses, gradients and the paraxial solutions hold their
// components x, y, z in lanes 0..2 (lane 3 is 0), each lane computed as the component is.
// Lanes: the step's two evaluations (midpoint and end) are compiled into the loop, else they
// go through spline_field like the others.
//
// One ray in flight, made one trial step at a time: begin() evaluates the source and lays out
// the first trial, evaluate() evaluates the trial's midpoint and end point, and advance()
// takes the evaluations and lays out the next trial (false once the ray is done).
template <bool Lanes>
struct RayRun {
  const RayArgs* a;
  bool log;
  int iphs;
  float st, ct, sp, cp;  // sine and cosine of tet and phi
  float h0, h, h2, tps, uprev;
  bool last;
  bool start_known;      // the gradient at the step start is already in f
  int k, iend;
  Field f, fm;           // end point (step start when start_known) and midpoint
  V4 x0, x1, p0, p1, g0, xm, pm;
  V4 q[3], pp[3], qn[3], pn[3];  // paraxial solution i
  spline_lanes::WideBlock blocks[2];  // of the midpoints and of the end points

  // The source evaluation, which also yields the gradient that starts the first step, and
  // the first trial; false when the ray is done already.
  [[gnu::always_inline]] bool begin(const RayArgs& args) {
    a = &args;
    log = RAYDE.ides >= 2;
    iphs = a->iphs;
    a->ier = 0;
    a->dxdphi = a->dydphi = a->dpxdphi = a->dpydphi = 0.0f;
    a->dxdtet = a->dydtet = a->dpxdtet = a->dpydtet = 0.0f;
    a->idir = (double(a->zs) - a->zps < -1.0e-5f) ? -1 : 1;
    const int iv = spline_field(iphs, a->xs, a->ys, a->zs, 1, f);
    if (iv != 0) {
      if (log) write_free("rkplog.txt", " vitesse source erreur  ier: ", iv);
      a->ier = 102;
      return false;
    }
    const float s0 = std::sqrt(f.u);
    // Single-precision sine and cosine (the library's float functions, so that no optimisation
    // level can keep a wider value in their place).
    st = std::sin(a->tet);
    ct = std::cos(a->tet);
    sp = std::sin(a->phi);
    cp = std::cos(a->phi);
    p0 = kept(V4{double(s0) * st, double(s0) * st, double(s0), 0.0} * V4{cp, sp, ct, 0.0});
    a->pxtir = float(p0[0]);
    a->pytir = float(p0[1]);
    a->pztir = float(p0[2]);
    const V4 src = {a->xs, a->ys, a->zs, 0.0};
    set_start(src);
    set_end(src);
    for (int i = 0; i < 3; ++i) q[i] = V4{};
    pp[0] = V4{s0, 0, 0, 0};
    pp[1] = V4{0, s0, 0, 0};
    pp[2] = V4{0, 0, s0, 0};
    h0 = RAYDE.ampr;
    h = h0;
    h2 = ::kept(0.5 * h0);
    last = false;
    tps = 0.0f;
    a->tps = 0.0f;
    uprev = f.u;
    if (a->path) store_point(a->path, 1, src);
    k = 1;
    start_known = true;
    x0 = x1 = src;
    p1 = p0;
    return start_step();
  }

  // A new step from x0: its first trial; false when the ray is done.
  [[gnu::always_inline]] bool start_step() {
    ++k;
    if (k > MAXRAYPT) {
      a->tps = tps;
      if (log) {
        write_free("rkplog.txt", " rai ne rencontre pas le plan z=qzs ");
        write_free("rkplog.txt", RAYPOS.zr1, a->zps, k);
      }
      a->ier = 100;
      return false;
    }
    if (!start_known) {
      const int iv = spline_field(iphs, float(x0[0]), float(x0[1]), float(x0[2]), 1, f);
      if (iv != 0) {
        a->tps = tps;
        if (log) write_free("rkplog.txt", " vitesse erreur premiere passe", iv, " rp: ", k);
        a->ier = 102;
        return false;
      }
    }
    g0 = f.grad;
    iend = 0;
    trial();
    return true;
  }

  // The trial step from x0 with the current h: its midpoint and end point.
  [[gnu::always_inline]] void trial() {
    xm = kept(x0 + double(h2) * p0);
    pm = kept(p0 + 0.5 * h2 * g0);
    x1 = kept(x0 + double(h) * pm);
  }

  // The midpoint's gradient and everything at the end point, evaluated side by side (the end
  // point does not depend on the midpoint).
  [[gnu::always_inline]] void evaluate(int& iv) {
    if constexpr (Lanes) {
      spline_lanes::evaluate_pair(iphs, xm, fm, iv, x1, f, iend, blocks);
    } else {
      iv = spline_field(iphs, float(xm[0]), float(xm[1]), float(xm[2]), 1, fm);
      if (iv == 0) iend = spline_field(iphs, float(x1[0]), float(x1[1]), float(x1[2]), 2, f);
    }
  }

  // The rest of the trial once evaluated (iv: the midpoint's code), and the next trial; false
  // when the ray is done.
  [[gnu::always_inline]] bool advance(int iv) {
    if (iv != 0) {
      a->tps = tps;
      if (log) write_free("rkplog.txt", " vit. erreur deuxieme passe ", iv, " rp: ", k);
      a->ier = 102;
      return false;
    }
    p1 = kept(p0 + 0.5 * h * fm.grad);
    set_end(x1);
    // A failure at the end point leaves the midpoint's values, its second derivatives
    // included, standing in for the end point's.
    if (iend != 0) spline_field(iphs, float(xm[0]), float(xm[1]), float(xm[2]), 2, f);
    const double hh = 0.5 * h;
    for (int i = 0; i < 3; ++i) {
      qn[i] = kept(q[i] + double(h) * pp[i]);
      pn[i] = kept(pp[i] + hh * (f.hess[0] * q[i][0] + f.hess[1] * q[i][1] + f.hess[2] * q[i][2]));
    }
    const float z1 = float(x1[2]);
    bool crossing = false;
    if (a->idir == 1) {
      crossing = z1 <= a->zps;
    } else if (a->idir == -1 && z1 > a->zps) {
      const double ex = double(a->xs) - x1[0], ey = double(a->ys) - x1[1];
      const float r = ::kept(std::sqrt(ex * ex + ey * ey));
      if (double(a->delta) - r >= 0.5f) {
        a->idir = 1;  // passes below the plane short of the station: must turn and come up
      } else {
        crossing = true;
      }
    }
    if (crossing) {
      h = ::kept(0.5 * h);
      h2 = ::kept(0.5 * h2);
      if (h >= double(0.1f) * h0) {
        trial();
        return true;
      }
      last = true;
    }
    tps = ::kept(double(tps) + 0.5 * (double(uprev) + f.u) * h);
    uprev = f.u;
    set_start(x1);
    x0 = x1;
    p0 = p1;
    for (int i = 0; i < 3; ++i) {
      q[i] = qn[i];
      pp[i] = pn[i];
    }
    // The end point is the next step's start: its successful evaluation serves again.
    start_known = (iend == 0);
    if (last) {
      finish();
      return false;
    }
    const CADRE_t& fr = CADRE;
    const float e1[3] = {float(x1[0]), float(x1[1]), float(x1[2])};
    if (e1[0] < fr.xfmin || e1[0] > fr.xfmax || e1[1] < fr.yfmin || e1[1] > fr.yfmax || e1[2] < fr.zfmin ||
        e1[2] > fr.zfmax) {
      a->tps = tps;
      if (log) {
        write_free("rkplog.txt", " rai sort du cadre xfmin,xfmax,zfmin,zfmax ");
        write_free("rkplog.txt", fr.xfmin, fr.xfmax, fr.yfmin, fr.yfmax, fr.zfmin, fr.zfmax);
        write_free("rkplog.txt", " x,y,z ", e1[0], e1[1], e1[2]);
      }
      a->ier = 101;
      return false;
    }
    if (a->path) store_point(a->path, k, x1);
    return start_step();
  }

  // The plane point, its slowness and the paraxial derivatives.
  [[gnu::always_inline]] void finish() {
    a->tps = tps;
    const float xps = float(x1[0]), yps = float(x1[1]);
    a->xps = xps;
    a->yps = yps;
    a->pxps = float(p1[0]);
    a->pyps = float(p1[1]);
    a->pzps = float(p1[2]);
    // Perturbations per radian of phi and of tet, projected onto the plane.
    int ierp = 0;
    {
      const V4 dq = kept(double(st) * (double(cp) * q[1] - double(sp) * q[0]));
      const V4 dp = kept(double(st) * (double(cp) * pp[1] - double(sp) * pp[0]));
      PARSUR(dq[0], dq[1], dq[2], dp[0], dp[1], dp[2], a->dxdphi, a->dydphi, a->dpxdphi, a->dpydphi, xps, yps,
             a->zps, a->pxps, a->pyps, a->pzps, iphs, ierp, f.grad[0], f.grad[1], f.grad[2]);
    }
    if (ierp == 0) {
      const V4 dq = kept(double(ct) * (double(cp) * q[0] + double(sp) * q[1]) - double(st) * q[2]);
      const V4 dp = kept(double(ct) * (double(cp) * pp[0] + double(sp) * pp[1]) - double(st) * pp[2]);
      PARSUR(dq[0], dq[1], dq[2], dp[0], dp[1], dp[2], a->dxdtet, a->dydtet, a->dpxdtet, a->dpydtet, xps, yps,
             a->zps, a->pxps, a->pyps, a->pzps, iphs, ierp, f.grad[0], f.grad[1], f.grad[2]);
    }
    if (ierp != 0) {
      if (log) write_free("rkplog.txt", " ray3 prolong surface libre erreur ");
      a->ier = 102;
      return;
    }
    const float d2 = ::kept((double(xps) - a->xs) * (double(xps) - a->xs) +
                            (double(yps) - a->ys) * (double(yps) - a->ys) +
                            (double(a->zps) - a->zs) * (double(a->zps) - a->zs));
    if (d2 < 1.0e-5f) {
      if (a->path) a->path->near_source = true;
      if (log) write_free("rkplog.txt", " obser=source ", xps, yps, a->zps, a->xs, a->ys, a->zs);
      a->ier = 104;
      // A ray that comes back to the source after more than 0.1 s is a real ray.
      if (tps <= 0.1f) return;
      a->ier = 0;
    }
    if (a->path) {
      store_point(a->path, k, x1);
      *a->path->count = k;
    }
  }
};

template <bool Lanes>
[[gnu::always_inline]] inline void ray2(const RayArgs& a) {
  RayRun<Lanes> r;
  if (!r.begin(a)) return;
  for (;;) {
    int iv;
    r.evaluate(iv);
    if (!r.advance(iv)) return;
  }
}

// The integrator with the evaluations on lanes compiled for AVX2, and on any x86-64 processor
// with the evaluations of the family's members: the same operations.
__attribute__((target("avx2"))) void ray2_avx2(const RayArgs& a) { ray2<true>(a); }
void ray2_base(const RayArgs& a) { ray2<false>(a); }

void shoot_ray(const RayArgs& a) {
  if (lookup_isa() == LookupIsa::scalar)
    ray2_base(a);
  else
    ray2_avx2(a);
}
}  // namespace

// Shoot one ray to the station plane, integrating the ray and its paraxial solutions.
void RAY2(int no, int iphs, float tet, float phi, float xs, float ys, float zs, float delta, float& pxtir,
          float& pytir, float& pztir, float& xps, float& yps, float zps, float& pxps, float& pyps, float& pzps,
          float& tps, float& dxdphi, float& dydphi, float& dpxdphi, float& dpydphi, float& dxdtet, float& dydtet,
          float& dpxdtet, float& dpydtet, int& ier, int istore, int& idir) {
  RayPath stored{&RPATH.raypt(1, 1, no), &RPATH.nraypt(no)};
  shoot_ray({iphs, tet, phi, xs, ys, zs, delta, zps, istore > 0 ? &stored : nullptr, pxtir, pytir, pztir, xps,
             yps, pxps, pyps, pzps, tps, dxdphi, dydphi, dpxdphi, dpydphi, dxdtet, dydtet, dpxdtet, dpydtet, ier,
             idir});
}

void RAY2(int iphs, float tet, float phi, float xs, float ys, float zs, float delta, float& pxtir, float& pytir,
          float& pztir, float& xps, float& yps, float zps, float& pxps, float& pyps, float& pzps, float& tps,
          float& dxdphi, float& dydphi, float& dpxdphi, float& dpydphi, float& dxdtet, float& dydtet, float& dpxdtet,
          float& dpydtet, int& ier, int& idir, RayPath& path) {
  shoot_ray({iphs, tet, phi, xs, ys, zs, delta, zps, &path, pxtir, pytir, pztir, xps, yps, pxps, pyps, pzps, tps,
             dxdphi, dydphi, dpxdphi, dpydphi, dxdtet, dydtet, dpxdtet, dpydtet, ier, idir});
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
