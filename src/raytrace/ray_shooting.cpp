#include "raytrace/ray_shooting.h"

#include <cmath>

#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "raytrace/ray_integrator.h"
#include "raytrace/shooting_angles.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

namespace {

constexpr const char* LOG = "rkplog.txt";
constexpr float DEG = 57.29f;          // degrees per radian in the log
constexpr float PI = 3.141592f;
constexpr float NO_ART = -99.999f;     // no arc-and-bending time traced in this call
constexpr float NEAR_SQ = 1.0e-5f;     // km^2: a source this close to its station is not shot
constexpr int MAXHIST = 50;            // angle histories of one search
constexpr float MAXSTEP = 0.0873f;     // largest Newton correction of an angle, radians
constexpr int MAXSHOTS = 5;            // shots per search iteration

// One reading being traced: its station, velocity set and what the call has found so far.
struct Reading {
  int ne, no, s, ph;
  float xst, yst, zst;
  float art = NO_ART;  // arc-and-bending time of this call
  bool traced = false; // an arc-and-bending path was traced in this call
  int nsav = 0;        // points of the saved ray
  float d2 = 0.0f;     // squared horizontal miss of the last ray that reached the plane
};

// Everything a shot returns.
struct Shot {
  float pxtir, pytir, pztir, xps, yps, pxps, pyps, pzps, tps;
  float dxdphi, dydphi, dpxdphi, dpydphi, dxdtet, dydtet, dpxdtet, dpydtet;
  int ier = 0, idir = 0;
};

// The S time of the S-P reading whose P leg comes next (synthetic data).
struct PendingS {
  int ne = 0, no = 0;
  float ts = 0.0f;
};
thread_local PendingS pending;  // one per locating thread
const bool registered = register_reset([] { pending = {}; });

inline float deg(float a) { return float(double(a) * DEG); }

// An inverse cosine whose argument rounding may carry just outside [-1, 1].
inline double acos_clamped(double c) { return std::acos(c > 1.0 ? 1.0 : (c < -1.0 ? -1.0 : c)); }

void shoot(const Reading& r, float tet, float phi, int istore, Shot& o) {
  const PREPARE_t& pr = PREPARE;
  const float zps = r.zst;
  RAY2(r.no, r.ph, tet, phi, pr.srcx, pr.srcy, pr.srcz, HYPINV.delta(r.no, r.ne), o.pxtir, o.pytir, o.pztir, o.xps,
       o.yps, zps, o.pxps, o.pyps, o.pzps, o.tps, o.dxdphi, o.dydphi, o.dpxdphi, o.dpydphi, o.dxdtet, o.dydtet,
       o.dpxdtet, o.dpydtet, o.ier, istore, o.idir);
}

// The path of the last search shot. The accepted ray is shot with the angles of the last
// search shot, so its path is that shot's: it is stored aside during the search and goes into
// the reading's slot on acceptance, instead of shooting the ray once more.
struct SearchPath {
  float xyz[3 * MAXRAYPT];
  int count;
  RayPath path;
};
thread_local SearchPath search_path;

// A search shot, its path stored aside.
void search_shot(const Reading& r, float tet, float phi, Shot& o) {
  const PREPARE_t& pr = PREPARE;
  SearchPath& sp = search_path;
  sp.count = -1;
  sp.path = {sp.xyz, &sp.count};
  RAY2(r.ph, tet, phi, pr.srcx, pr.srcy, pr.srcz, HYPINV.delta(r.no, r.ne), o.pxtir, o.pytir, o.pztir, o.xps, o.yps,
       r.zst, o.pxps, o.pyps, o.pzps, o.tps, o.dxdphi, o.dydphi, o.dpxdphi, o.dpydphi, o.dxdtet, o.dydtet, o.dpxdtet,
       o.dpydtet, o.ier, o.idir, sp.path);
}

// The accepted ray (the last search shot, o) stored as the ray of the reading, as shooting it
// with istore 1 would store it. A ray that ended at its source is shot again when the log is
// detailed: the shot writes a record then.
void store_accepted(const Reading& r, float tet, float phi, Shot& o) {
  const SearchPath& sp = search_path;
  if (sp.path.near_source && RAYDE.ides >= 2) return shoot(r, tet, phi, 1, o);
  RPATH_t& rp = RPATH;
  for (int k = 1; k <= sp.path.last; ++k)
    for (int c = 1; c <= 3; ++c) rp.raypt(c, k, r.no) = sp.xyz[3 * (k - 1) + c - 1];
  if (sp.count >= 0) rp.nraypt(r.no) = sp.count;
}

// Arc search and bending from the source to the station; the path becomes the stored ray.
void arc_and_bending(Reading& r) {
  const PREPARE_t& pr = PREPARE;
  int kc = FASTRC.kcurv(r.no, r.ne), kd = FASTRC.kdip(r.no, r.ne);
  float t = 0.0f;
  RAYWEB(r.no, r.ph, pr.srcx, pr.srcy, pr.srcz, r.xst, r.yst, r.zst, t, 0, kc, kd);
  FASTRC.kcurv(r.no, r.ne) = kc;
  FASTRC.kdip(r.no, r.ne) = kd;
  int n = 0;
  MINIMA(r.no, r.ph, t, 15, n);
  if (n >= 15) write(LOG, R"((" Minima: no=", I4, 2X, A4, ", used max. no PB iter"))", r.no, OBSERV.stn(r.s));
  r.art = t;
  r.traced = true;
  PAROK.iparok(r.no, r.ne) = 2;
}

// Start angles from the first segment of the stored ray (logged when log is set).
void first_segment_angles(int no, float& tet, float& phi, bool log) {
  const RPATH_t& rp = RPATH;
  const float dx = float(double(rp.raypt(1, 2, no)) - rp.raypt(1, 1, no));
  const float dy = float(double(rp.raypt(2, 2, no)) - rp.raypt(2, 1, no));
  const float dz = float(double(rp.raypt(3, 2, no)) - rp.raypt(3, 1, no));
  const float len = float(std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz));
  const float h = float(std::sqrt(double(dx) * dx + double(dy) * dy));
  tet = float(acos_clamped(len > 0.0f ? double(dz) / len : 1.0));
  if (std::fabs(dy) <= 1.0e-4f) {
    phi = dx < 0.0f ? PI : 0.0f;
  } else if (h <= 1.0e-5f) {
    phi = 0.0f;
  } else {
    phi = float(acos_clamped(double(dx) / h));
    if (dy < 0.0f) phi = float(2.0 * PI - acos_clamped(double(dx) / h));
  }
  if (log) write_free(LOG, "pxtir, pytir, pztir ", dx, dy, dz);
}

// Start angles: the reading's stored ones, a station's of the same event, the nearest
// reading's of the same velocity set, or the first segment of an arc-and-bending path.
void start_angles(Reading& r, int iprep, float& tet, float& phi) {
  PREPARE_t& pr = PREPARE;
  const OBSERV_t& ob = OBSERV;
  const bool log = RAYDE.ides >= 2;
  const int kobs = EVENTS.kobs(r.ne);
  if (RAYDE.iterrai == 1 && iprep == 0) {
    if (log) write_free(LOG, " using ART+PB ");
    arc_and_bending(r);
    first_segment_angles(r.no, tet, phi, log);
    return;
  }
  tet = phi = NO_ANGLE;
  if (pr.angsta(r.no) == float(r.s)) {
    tet = pr.tet(r.no);
    phi = pr.phi(r.no);
    if (log) write_free(LOG, "station found in angle file: ", r.s);
  } else {
    for (int k = 1; k <= kobs; ++k)
      if (pr.angsta(k) == float(r.s)) {
        tet = pr.tet(k);
        phi = pr.phi(k);
      }
  }
  if (!(std::fabs(double(tet) + 999.0) < 1.0)) return;
  float best = 1.0e24f;
  int taken = 0;
  for (int k = 1; k <= kobs; ++k) {
    if (k == r.no || !(std::fabs(double(pr.tet(k)) + 999.0) > 1.0)) continue;
    const int sk = ob.iobsta(k, r.ne);
    const double ex = double(ob.stxyz(1, sk)) - ob.stxyz(1, r.s), ey = double(ob.stxyz(2, sk)) - ob.stxyz(2, r.s);
    const double ez = double(ob.stxyz(3, sk)) - ob.stxyz(3, r.s);
    const float dsq = float(ex * ex + ey * ey + ez * ez);
    if (dsq < best && ob.iphs(k, r.ne) == r.ph) {
      best = dsq;
      taken = k;
      pr.tet(r.no) = tet = pr.tet(k);
      pr.phi(r.no) = phi = pr.phi(k);
    }
  }
  if (best > 9.9e23f) {
    // Nothing to borrow: the first segment of an arc-and-bending path (not logged here).
    arc_and_bending(r);
    first_segment_angles(r.no, tet, phi, false);
  } else if (log) {
    write_free(LOG, "station not found in angle file");
    write(LOG, "(A)", "using instead: ", ob.stn(ob.iobsta(taken, r.ne)));
  }
}

// Save the stored ray of the reading into raysav and clear it from raypt.
void save_ray(Reading& r) {
  RPATH_t& rp = RPATH;
  r.nsav = rp.nraypt(r.no);
  for (int j = 1; j <= r.nsav; ++j)
    for (int c = 1; c <= 3; ++c) {
      rp.raysav(c, j, r.no) = rp.raypt(c, j, r.no);
      rp.raypt(c, j, r.no) = 0.0f;
    }
  rp.nraypt(r.no) = 0;
}

// The reading's station-error or station-missed record.
void failure_record(const Reading& r, const char* what, int iter, const int* ier) {
  const float miss = float(std::sqrt(double(r.d2)));
  const Text4& name = OBSERV.stn(r.s);
  if (ier)
    write(LOG, R"((A15, " ! ", A4, " num ", I3, " : ", F10.5, " km ? ", 2I4))", what, name, r.no, miss, iter, *ier);
  else
    write(LOG, R"((A15, " ! ", A4, " num ", I3, " : ", F10.5, " km ? ", 2I4))", what, name, r.no, miss, iter);
}

// Observed time of a synthetic reading: the arrival time of a P reading, the S time less
// the P time of an S-P reading (its P leg is traced right after its S leg).
// ts: the S time when this call traces the P leg of an S-P reading, else below 0.
void synthetic_time(const Reading& r, float tt, float ts) {
  OBSERV_t& ob = OBSERV;
  if (r.ph == 1) {
    pending = {r.ne, r.no, tt};
    ob.tobs(r.no, r.ne) = float(double(tt) + ob.spdl(r.s));
  } else if (ts >= 0.0f) {
    ob.tobs(r.no, r.ne) = float(double(ts) - tt + ob.spdl(r.s));
  } else {
    ob.tobs(r.no, r.ne) = float(double(ob.pdl(r.s)) + EVENTS.evsec(r.ne) + tt);
  }
}

// The run has one velocity set: an S reading cannot be traced.
[[noreturn]] void no_second_set(const Reading& r) {
  for (const char* f : {"output.txt", LOG})
    write(f,
          R"((" ***** TRVHET: event", I4, ", reading", I4, " (station ", A4, ") is an S reading,",)"
          R"( " but the model has no second velocity set; STOP"))",
          r.ne, r.no, OBSERV.stn(r.s));
  STOP("an S reading in a run with one velocity set");
}

}  // namespace

ShootingCarry shooting_carry() { return {PREPARE, pending.ne, pending.no, pending.ts}; }

void resume_shooting(const ShootingCarry& c, int nobs) {
  PREPARE_t& pr = PREPARE;
  pr.srcx = c.prepare.srcx;
  pr.srcy = c.prepare.srcy;
  pr.srcz = c.prepare.srcz;
  for (int i = 1; i <= nobs; ++i) {
    pr.tet(i) = c.prepare.tet(i);
    pr.phi(i) = c.prepare.phi(i);
    pr.angsta(i) = c.prepare.angsta(i);
  }
  pending = {c.ne, c.no, c.ts};
}

void TRVHET(int ne, int no, float& tt, int iprep) {
  const HETER2_t& he = HETER2;
  const RAYDE_t& rd = RAYDE;
  PREPARE_t& pr = PREPARE;
  const OBSERV_t& ob = OBSERV;
  RPATH_t& rp = RPATH;
  int& iparok = PAROK.iparok(no, ne);
  const bool log = rd.ides >= 2;
  const bool synthetic = he.iheter1 == 3;
  tt = 0.0f;
  iparok = 2;
  Reading r{ne, no, ob.iobsta(no, ne), ob.iphs(no, ne), 0.0f, 0.0f, 0.0f};
  r.xst = ob.stxyz(1, r.s);
  r.yst = ob.stxyz(2, r.s);
  r.zst = ob.stxyz(3, r.s);
  const float ts = r.ph == 0 && pending.ne == ne && pending.no == no ? pending.ts : -1.0f;
  pending = {};
  if (r.ph == 1 && CONTRL.iuses < 2) no_second_set(r);
  if (log) {
    write_free(LOG, "starting trvhet for event, obs: ", ne, no);
    write_free(LOG, " ::::::::::::::::::::::::::::::::", ne, no, r.s, r.ph);
    write_free(LOG, " station position x :", r.xst);
    write_free(LOG, "                  y :", r.yst);
    write_free(LOG, "                  z :", r.zst);
  }

  const double sx = double(pr.srcx) - r.xst, sy = double(pr.srcy) - r.yst, sz = double(pr.srcz) - r.zst;
  const bool at_station = sx * sx + sy * sy + sz * sz < NEAR_SQ;
  float tet = NO_ANGLE, phi = NO_ANGLE, tfinal = 0.0f;
  int iter = 0;
  if (at_station) {
    // A ray of a few metres cannot be shot: the straight path is the answer.
    arc_and_bending(r);
    save_ray(r);
    pr.tet(no) = pr.phi(no) = pr.angsta(no) = NO_ANGLE;
  } else {
    start_angles(r, iprep, tet, phi);
    if (log) write_free(LOG, " angle tet,phi ", deg(tet), deg(phi));

    int idir = pr.srcz >= r.zst ? 1 : -1;
    int idir_prev = idir;
    float factor = 1.0f;
    save_ray(r);
    Table<float, MAXHIST> htet, hphi;  // iheter is refused above 50 when it is read
    Shot o;
    bool accepted = false;
    for (;;) {
      ++iter;
      htet(iter) = tet;
      hphi(iter) = phi;
      search_shot(r, tet, phi, o);
      idir = o.idir;
      for (int k = 1; o.ier >= 100; ++k) {
        tet = float(tet + double(k) * 0.0088f * idir);
        phi = float(phi + double(0.0005f));
        if (log) {
          write_free(LOG, "new tet, phi (deg); iteration:");
          write(LOG, "(2(F8.4, 2X), I3)", deg(tet), deg(phi), iter);
        }
        if (k >= MAXSHOTS) break;
        search_shot(r, tet, phi, o);
        idir = o.idir;
      }
      if (o.ier != 0) {
        if (rd.ides != 0) failure_record(r, " station error ", iter, &o.ier);
        break;
      }
      r.d2 = float((double(o.xps) - r.xst) * (double(o.xps) - r.xst) + (double(o.yps) - r.yst) * (double(o.yps) - r.yst));
      if (log) write_free(LOG, " dist ", float(std::sqrt(double(r.d2))), " xps, yps, zps: ", o.xps, o.yps, r.zst);
      if (r.d2 <= he.epsob || iter >= he.iheter) {
        if (r.d2 <= he.epsca || iter != he.iheter) {
          accepted = true;
        } else if (rd.ides != 0) {
          failure_record(r, " station missed", iter, nullptr);
        }
        break;
      }
      float dtet, dphi;
      TIRAJU(dtet, dphi, r.xst, r.yst, o.xps, o.yps, o.dxdphi, o.dydphi, o.dxdtet, o.dydtet);
      if (dtet > MAXSTEP) dtet = MAXSTEP;
      if (dtet < -MAXSTEP) dtet = -MAXSTEP;
      if (dphi > MAXSTEP) dphi = MAXSTEP;
      if (dphi < -MAXSTEP) dphi = -MAXSTEP;
      if (idir == idir_prev) factor = 0.5f;
      tet = float(tet + double(factor) * dtet);
      phi = float(double(phi) + dphi);
      if (iter >= 9) {
        // The last nine angles and the new one: their limit, when the sequence has settled.
        float st[10], sp[10], lt = 0.0f, lp = 0.0f;
        for (int i = 0; i < 9; ++i) {
          st[i] = htet(iter - 8 + i);
          sp[i] = hphi(iter - 8 + i);
        }
        st[9] = tet;
        sp[9] = phi;
        int it = 0, ip = 0;
        TEAS(st, 10, lt, 0.001f, it);
        TEAS(sp, 10, lp, 0.001f, ip);
        if (it == 0 && ip == 0) {
          if (std::fabs(double(lt) - htet(iter)) > 0.001f) tet = lt;
          if (std::fabs(double(lp) - hphi(iter)) > 0.001f) phi = lp;
        }
      }
      idir_prev = idir;
    }

    if (accepted) {
      store_accepted(r, tet, phi, o);
      float dtet, dphi;
      TIRAJU(dtet, dphi, r.xst, r.yst, o.xps, o.yps, o.dxdphi, o.dydphi, o.dxdtet, o.dydtet);
      const float ex = float(double(r.xst) - o.xps), ey = float(double(r.yst) - o.yps);
      const float dpx = float(double(dtet) * o.dpxdtet + double(dphi) * o.dpxdphi);
      const float dpy = float(double(dtet) * o.dpydtet + double(dphi) * o.dpydphi);
      tfinal = float(double(o.tps) + double(ex) * o.pxps + double(ey) * o.pyps + 0.5 * (double(ex) * dpx + double(ey) * dpy));
      if (std::fabs(double(tfinal) - o.tps) > 1.5) tfinal = o.tps;
      pr.tet(no) = tet;
      pr.phi(no) = phi;
      pr.angsta(no) = float(r.s);
      iparok = 1;
      if (log) {
        write_free(LOG, " final tet,phi saved for this obs:");
        write(LOG, "(2(F8.4, 2X))", deg(tet), deg(phi));
        write(LOG, R"((A15, " ! ", A4, " num ", I3, " : ", F10.5, " km ? ", 2I4, F8.4, "s st", F8.4, "s ra", F8.4, "s la"))",
              " sta dist,iter ", ob.stn(r.s), no, float(std::sqrt(double(r.d2))), iter, he.iheter, tfinal, o.tps, r.art);
      }
      if (synthetic) {
        synthetic_time(r, tfinal, ts);
        HYPINV.res(no) = 0.0f;
      }
    } else {
      pr.tet(no) = pr.phi(no) = pr.angsta(no) = NO_ANGLE;
      // A failed reading always takes the arc-and-bending result of its own source and station.
      if (rd.iterrai == 2 || iprep == 1 || !r.traced) {
        if (rd.ides != 0) write_free(LOG, "shooting failed,using again ART+PB");
        arc_and_bending(r);
        save_ray(r);
      }
    }
  }

  if (iparok == 1) {
    tt = tfinal;
  } else {
    tt = r.art;
    for (int j = 1; j <= r.nsav; ++j)
      for (int c = 1; c <= 3; ++c) rp.raypt(c, j, no) = rp.raysav(c, j, no);
    rp.nraypt(no) = r.nsav;
    if (synthetic) synthetic_time(r, tt, ts);
    write("rkpfail.txt", R"(("event", 1X, I5, 3(2X, F7.3), 2X, "stn", 1X, A4, 1X, 3(2X, F7.3), 1X, F7.3))", ne,
          pr.srcx, pr.srcy, pr.srcz, ob.stn(r.s), r.xst, r.yst, r.zst, tt);
    if (rd.ides >= 1) write_free(LOG, "Shooting fails,using ART-PB for no,ne", no, ne);
  }
  if (CONTRL.kout3 != 0)
    write("f19.txt", "(I4, 1X, A4, F7.2, 2X, 2(F8.4, 2X), F6.3)", ne, ob.stn(r.s), HYPINV.delta(no, ne), r.art, tt,
          float(std::sqrt(double(r.d2))));
  if (log) {
    write_free(LOG, " number of raypoints for observation (no,ne) ", no, ne);
    write_free(LOG, "   ", rp.nraypt(no));
    write_free(LOG, " travel time for this observation: ", tt);
  }
}
