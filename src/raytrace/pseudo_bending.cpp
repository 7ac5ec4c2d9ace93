#include "raytrace/pseudo_bending.h"

#include <cmath>
#include <cstddef>
#include <cstring>

#include "model/batched_lookup.h"
#include "model/velocity_grid.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/arc_kernels.h"
#include "raytrace/search_memo.h"
#include "shared/in_order.h"
#include "shared/textio.h"


namespace {
const bool registered = register_reset([] {
  PATHM = {};
  TEMP = {};
  PAT = {};
});

// Velocities along the accepted path, to undo a rejected sweep.
thread_local float VPA[MAXPATH + 1], VQA[MAXPATH + 1];

// Trial points whose velocities are still to be looked up, and the count of them.
thread_local int PENDING[MAXPATH];
thread_local int NPENDING;

// Velocity of the ray's set and of the second set at trial point k, as VEL3BS gives them.
// A point on the map waits for the batch of trial_velocities(); one off the map is looked
// up at once, so that the run stops at it as it would without the wait.
inline void trial_point(int iphs, int k) {
  if (on_map(TEMP.xt(k), TEMP.yt(k), TEMP.zt(k)))
    PENDING[NPENDING++] = k;
  else
    VEL3BS(iphs, TEMP.xt(k), TEMP.yt(k), TEMP.zt(k), PATHM.vpb(k), PATHM.vqb(k));
}

// The velocities of the waiting trial points, from one batched lookup; WEIGHT and the
// counts as VEL3BS point after point leaves them, or, when other lookups followed the
// last of those points (last_waits false), as the last of the others left it.
void trial_velocities(int iphs, bool last_waits) {
  const int n = NPENDING;
  NPENDING = 0;
  if (n == 0) return;
  const WEIGHT_t after_others = WEIGHT;
  thread_local LookupPoints p;
  alignas(64) thread_local float v[MAXBATCH], v2[MAXBATCH];
  for (int m = 0; m < n; ++m) {
    p.x[m] = TEMP.xt(PENDING[m]);
    p.y[m] = TEMP.yt(PENDING[m]);
    p.z[m] = TEMP.zt(PENDING[m]);
  }
  // The second set of an S ray is its own set.
  if (iphs == 1)
    VEL3N(1, n, p, v);
  else
    VEL3N2(iphs, n, p, v, v2);
  for (int m = 0; m < n; ++m) {
    PATHM.vpb(PENDING[m]) = v[m];
    PATHM.vqb(PENDING[m]) = iphs == 1 ? v[m] : v2[m];
  }
  if (last_waits)
    lookup_weight(1, p.x[n - 1], p.y[n - 1], p.z[n - 1]);
  else
    WEIGHT = after_others;
}

// Accepted path := trial path, with its velocities.
void accept_trial(int npp) {
  for (int k = 1; k <= npp; ++k) {
    PATHM.xpb(k) = TEMP.xt(k);
    PATHM.ypb(k) = TEMP.yt(k);
    PATHM.zpb(k) = TEMP.zt(k);
    VPA[k] = PATHM.vpb(k);
    VQA[k] = PATHM.vqb(k);
  }
}

// Trial path := accepted path, with its velocities.
void restore_trial(int npp) {
  for (int k = 1; k <= npp; ++k) {
    TEMP.xt(k) = PATHM.xpb(k);
    TEMP.yt(k) = PATHM.ypb(k);
    TEMP.zt(k) = PATHM.zpb(k);
    PATHM.vpb(k) = VPA[k];
    PATHM.vqb(k) = VQA[k];
  }
}

// Sum over the trial path's segments of length times mean of the end values' inverses.
float slowness_integral(const Table<float, MAXPATH>& v) {
  const int nseg = PATHM.npp - 1;
  float s = 0.0f;
  if (nseg >= 1 && nseg < MAXPATH) {
    double t[MAXPATH];
    slowness_terms(TEMP.xt.data(), TEMP.yt.data(), TEMP.zt.data(), v.data(), t, nseg);
    for (int j = 0; j < nseg; ++j) s = float(double(s) + t[j]);
  }
  return float(0.5 * s);
}
}  // namespace

void TRAVEL() { PATHM.ttp = slowness_integral(PATHM.vpb); }

void QTRAVEL() { PATHM.tstar = slowness_integral(PATHM.vqb); }

void BEND(int iphs, float xfac) {
  const int npp = PATHM.npp;
  TEMP.xt(1) = PATHM.xpb(1);
  TEMP.yt(1) = PATHM.ypb(1);
  TEMP.zt(1) = PATHM.zpb(1);
  bool last_waits = false;  // the last lookup was of a trial point
  for (int k = 2; k <= npp - 1; ++k) {
    // Chord from the moved predecessor to the not yet moved successor.
    const float ax = TEMP.xt(k - 1), ay = TEMP.yt(k - 1), az = TEMP.zt(k - 1);
    const float dx = float(double(PATHM.xpb(k + 1)) - ax);
    const float dy = float(double(PATHM.ypb(k + 1)) - ay);
    const float dz = float(double(PATHM.zpb(k + 1)) - az);
    const float len = float(std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz));
    const float tx = float(double(dx) / len), ty = float(double(dy) / len), tz = float(double(dz) / len);
    const float mx = float(double(ax) + 0.5 * dx), my = float(double(ay) + 0.5 * dy),
                mz = float(double(az) + 0.5 * dz);
    float v, gx, gy, gz;
    VELGRD(iphs, mx, my, mz, v, gx, gy, gz);
    last_waits = false;
    // Gradient normal to the chord.
    const double gt = double(gx) * tx + double(gy) * ty + double(gz) * tz;
    const float nx = float(gx - gt * tx), ny = float(gy - gt * ty), nz = float(gz - gt * tz);
    const float a = float(std::sqrt(double(nx) * nx + double(ny) * ny + double(nz) * nz));
    if (a == 0.0f) continue;
    const float c = float(double(v) / a);
    // A circle of radius c cannot span the chord when c < L/2: leave the point alone.
    const double disc = double(c) * c - 0.25 * double(len) * len;
    if (disc < 0.0) continue;
    const float r = float(c - std::sqrt(disc));
    const float ux = float(double(nx) / a), uy = float(double(ny) / a), uz = float(double(nz) / a);
    const float px = float(double(mx) + double(r) * ux), py = float(double(my) + double(r) * uy),
                pz = float(double(mz) + double(r) * uz);
    const float ox = PATHM.xpb(k), oy = PATHM.ypb(k), oz = PATHM.zpb(k);
    TEMP.xt(k) = float(double(ox) + double(xfac) * (double(px) - ox));
    TEMP.yt(k) = float(double(oy) + double(xfac) * (double(py) - oy));
    TEMP.zt(k) = float(double(oz) + double(xfac) * (double(pz) - oz));
    trial_point(iphs, k);
    last_waits = true;
  }
  trial_velocities(iphs, last_waits);
}

namespace {
// The bending proper.
void bend_ray(int no, int iphs, float& tt, int nitpb, int& iter) {
  const CONTRL_t& ctl = CONTRL;
  const int npp = RPATH.nraypt(no);
  PATHM.npp = npp;
  for (int k = 1; k <= npp; ++k) {
    TEMP.xt(k) = RPATH.raypt(1, k, no);
    TEMP.yt(k) = RPATH.raypt(2, k, no);
    TEMP.zt(k) = RPATH.raypt(3, k, no);
    trial_point(iphs, k);
  }
  trial_velocities(iphs, true);
  accept_trial(npp);
  TRAVEL();
  PATHM.nsgp = npp - 1;
  in_order([] { UPB.npbcal += 1; });
  PAT.itpb = 1;
  for (int n = 1; n <= nitpb; ++n) {
    const float told = PATHM.ttp;
    BEND(iphs, ctl.xfac);
    TRAVEL();
    const float dt = float(double(told) - PATHM.ttp);
    if (dt < 0.0f) {  // slower: keep the path before this sweep, with its own time
      restore_trial(npp);
      PATHM.ttp = told;
      break;
    }
    accept_trial(npp);
    if (dt <= ctl.tlim) break;
    PAT.itpb += 1;
  }
  // Any non-zero iuseq is a Q run: what is returned as t* is always computed here.
  if (ctl.iuseq != 0) QTRAVEL();
  if (PAT.itpb > nitpb) PAT.itpb = nitpb;
  iter = PAT.itpb;
  in_order([iter] { UPB.pbits = float(double(UPB.pbits) + iter); });
  for (int k = 1; k <= npp; ++k) {
    RPATH.raypt(1, k, no) = PATHM.xpb(k);
    RPATH.raypt(2, k, no) = PATHM.ypb(k);
    RPATH.raypt(3, k, no) = PATHM.zpb(k);
  }
  tt = ctl.iuseq == 0 ? PATHM.ttp : PATHM.tstar;
}

// Everything a bending depends on besides the grid: the ray it starts from and the controls.
struct BendKey {
  int iphs, nitpb, iuseq, npp;
  float xfac, tlim;
  float path[3 * MAXPATH];
  bool operator==(const BendKey& o) const {
    return std::memcmp(this, &o, offsetof(BendKey, path) + sizeof(float) * 3 * npp) == 0;
  }
};

// A bending made, with what it leaves behind: the accepted path and its velocities (the
// trial path and the undo copies end equal to them), its time and t*, the sweep count.
struct Bend_done {
  BendKey key;
  float tt, ttp, tstar;
  int iter, itpb;
  WEIGHT_t weight;
  float x[MAXPATH], y[MAXPATH], z[MAXPATH], vp[MAXPATH], vq[MAXPATH];
};
thread_local SourceMemo<Bend_done, 2 * MAXOBS> MEMO;
const bool memo_registered = register_reset([] { std::memset(static_cast<void*>(&MEMO), 0, sizeof MEMO); });

void key_of(int no, int iphs, int nitpb, BendKey& k) {
  const CONTRL_t& ctl = CONTRL;
  std::memset(&k, 0, offsetof(BendKey, path));
  k.iphs = iphs;
  k.nitpb = nitpb;
  k.iuseq = ctl.iuseq;
  k.npp = RPATH.nraypt(no);
  k.xfac = ctl.xfac;
  k.tlim = ctl.tlim;
  for (int p = 1; p <= k.npp; ++p)
    for (int c = 1; c <= 3; ++c) k.path[3 * (p - 1) + c - 1] = RPATH.raypt(c, p, no);
}

void remember(const BendKey& k, float tt, int iter) {
  Bend_done* d = MEMO.add(k.path);
  if (!d) return;
  d->key = k;
  d->tt = tt;
  d->ttp = PATHM.ttp;
  d->tstar = PATHM.tstar;
  d->iter = iter;
  d->itpb = PAT.itpb;
  d->weight = WEIGHT;
  for (int p = 1; p <= k.npp; ++p) {
    d->x[p - 1] = PATHM.xpb(p);
    d->y[p - 1] = PATHM.ypb(p);
    d->z[p - 1] = PATHM.zpb(p);
    d->vp[p - 1] = PATHM.vpb(p);
    d->vq[p - 1] = PATHM.vqb(p);
  }
}

void replay(const Bend_done& d, int no, float& tt, int& iter) {
  const int npp = d.key.npp;
  PATHM.npp = npp;
  PATHM.nsgp = npp - 1;
  for (int p = 1; p <= npp; ++p) {
    PATHM.xpb(p) = TEMP.xt(p) = RPATH.raypt(1, p, no) = d.x[p - 1];
    PATHM.ypb(p) = TEMP.yt(p) = RPATH.raypt(2, p, no) = d.y[p - 1];
    PATHM.zpb(p) = TEMP.zt(p) = RPATH.raypt(3, p, no) = d.z[p - 1];
    PATHM.vpb(p) = VPA[p] = d.vp[p - 1];
    PATHM.vqb(p) = VQA[p] = d.vq[p - 1];
  }
  PATHM.ttp = d.ttp;
  if (d.key.iuseq != 0) PATHM.tstar = d.tstar;
  in_order([] { UPB.npbcal += 1; });
  PAT.itpb = d.itpb;
  in_order([iter = d.iter] { UPB.pbits = float(double(UPB.pbits) + iter); });
  WEIGHT = d.weight;
  iter = d.iter;
  tt = d.tt;
}
}  // namespace

void MINIMA(int no, int iphs, float& tt, int nitpb, int& iter) {
  const int npp = RPATH.nraypt(no);
  if (!SEARCH_REUSE.on || npp < 1 || npp > MAXPATH) {
    bend_ray(no, iphs, tt, nitpb, iter);
    return;
  }
  thread_local BendKey key;
  key_of(no, iphs, nitpb, key);
  if (const Bend_done* d = MEMO.find(key.path, [](const Bend_done& m) { return m.key == key; })) {
    replay(*d, no, tt, iter);
    in_order([] { ++SEARCH_REUSE.hits; });
    return;
  }
  bend_ray(no, iphs, tt, nitpb, iter);
  remember(key, tt, iter);
}

void PATH(int ne, int no, float xe, float ye, float ze, float& tt) {
  const CONTRL_t& ctl = CONTRL;
  const int s = OBSERV.iobsta(no, ne);
  const int ph = OBSERV.iphs(no, ne);
  const TracedEvent traced(ne);
  int kc = FASTRC.kcurv(no, ne), kd = FASTRC.kdip(no, ne);
  float tart;
  RAYWEB(no, ph, xe, ye, ze, OBSERV.stxyz(1, s), OBSERV.stxyz(2, s), OBSERV.stxyz(3, s), tart, FASTRC.mfast, kc,
         kd);
  FASTRC.kcurv(no, ne) = kc;
  FASTRC.kdip(no, ne) = kd;
  tt = tart;
  RPATH.ttpath(no) = tart;
  if (ctl.i3d == 0) return;
  const int n = HYPINV.delta(no, ne) <= ctl.dwnear ? ctl.nitpb(1) : ctl.nitpb(2);
  int iter;
  MINIMA(no, ph, tt, n, iter);
  if (iter >= n)
    write("pseudo.txt",
          "(\" Minima: no=\", I4, 2X, A4, \", used maximum \", \"number PB iter.: j=\", I3, \", nitpb=\", I3)", no,
          OBSERV.stn(s), iter, n);
  RPATH.ttpath(no) = tt;
  if (ctl.kout3 != 0) {
    const float diff = float(double(tart) - tt);
    write("f19.txt", "(I4, 1X, A4, F7.2, 3F8.4)", ne, OBSERV.stn(s), HYPINV.delta(no, ne), tart, tt, diff);
  }
}
