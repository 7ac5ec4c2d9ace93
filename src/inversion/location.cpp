#include "inversion/location.h"

#include <array>
#include <cmath>

#include "inversion/derivatives.h"
#include "inversion/location_weights.h"
#include "inversion/svd.h"
#include "model/velocity_grid.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "raytrace/ray_angles.h"
#include "raytrace/ray_shooting.h"
#include "reporting/reports.h"
#include "shared/in_order.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {
// Work storage of one location: the weighted system, its weights and its decomposition.
thread_local double A[SVD_NRA * 5];
thread_local double Cs[SVD_NRA * 3];
thread_local Table<float, MAXOBS> w;
thread_local float q[4], V[16];
thread_local float q3[3], V3[SVD_NRV * 3];  // V is always addressed with row capacity 4

inline float& v4(int i, int j) { return V[(i - 1) + SVD_NRV * (j - 1)]; }
inline float& v3(int i, int j) { return V3[(i - 1) + SVD_NRV * (j - 1)]; }

// A decomposition that carries no information: every singular value 0, V the identity.
void no_information(float* qq, float* vv, int n, int nrv) {
  for (int i = 0; i < n; ++i) {
    qq[i] = 0.0f;
    for (int j = 0; j < n; ++j) vv[i + nrv * j] = i == j ? 1.0f : 0.0f;
  }
}

// Move the first points of the stored ray with the source: point j of m = min(5, n-1)
// moves by (m+1-j)/m of the source's move, so the station end stays where it is.
void shift_ray(int no, float x, float y, float z) {
  RPATH_t& rp = RPATH;
  const float d[3] = {float(double(x) - rp.raypt(1, 1, no)), float(double(y) - rp.raypt(2, 1, no)),
                      float(double(z) - rp.raypt(3, 1, no))};
  const int m = rp.nraypt(no) - 1 < 5 ? rp.nraypt(no) - 1 : 5;
  if (m < 1) return;
  const float step = float(1.0 / m);
  for (int j = 1; j <= m; ++j)
    for (int c = 1; c <= 3; ++c) rp.raypt(c, j, no) = float(double(rp.raypt(c, j, no)) + double(m + 1 - j) * step * d[c - 1]);
}

// Trace every reading of event ne from its current hypocentre and form residuals and
// hypocentre derivatives.
void trace_readings(int ne, int nit, int nobs, int& iprep, int& msearch, float movlim) {
  const CONTRL_t& ct = CONTRL;
  OBSERV_t& ob = OBSERV;
  RPATH_t& rp = RPATH;
  const float x = EVENTS.evxyz(1, ne), y = EVENTS.evxyz(2, ne), z = EVENTS.evxyz(3, ne);
  const TracedEvent traced(ne);
  if (ct.i3d == 4) {
    PREPARAX(ne, nobs, iprep);
    write("rkpfail.txt", "(/)");
    write_free("rkpfail.txt", " RKP-raytracing for event ", ne, " in loceqk with iprep = ", iprep);
  }
  for (int no = 1; no <= nobs; ++no) {
    const Tracing tracing(ne, no);
    const int sta = ob.iobsta(no, ne);
    const int ph = ob.iphs(no, ne);
    float tt = 0.0f;
    if (ct.i3d == 4) {
      TRVHET(ne, no, tt, iprep);
    } else {
      bool bend = ct.i3d >= 2;
      if (bend && rp.hstep <= movlim) {
        shift_ray(no, x, y, z);
      } else {
        int kc = FASTRC.kcurv(no, ne), kd = FASTRC.kdip(no, ne);
        RAYWEB(no, ph, x, y, z, ob.stxyz(1, sta), ob.stxyz(2, sta), ob.stxyz(3, sta), tt, msearch, kc, kd);
        FASTRC.kcurv(no, ne) = kc;
        FASTRC.kdip(no, ne) = kd;
      }
      if (bend) {
        const int limit = HYPINV.delta(no, ne) <= ct.dwnear ? ct.nitpb(1) : ct.nitpb(2);
        int iter = 0;
        MINIMA(no, ph, tt, limit, iter);
        if (iter >= limit)
          write("pseudo.txt",
                "(\" Minima: no=\", I4, 2X, A4, \", used maximum \", \"number PB iter.: j=\", I3, \", nitpb=\", I3)", no,
                ob.stn(sta), iter, limit);
      }
    }
    TTMDER(ne, no, 0, tt);
    rp.ttpath(no) = tt;
    if (nit >= ct.nitmax && ct.kout >= 3)
      AZTOA(rp.raypt(1, 1, no), rp.raypt(1, 2, no), rp.raypt(2, 1, no), rp.raypt(2, 2, no), rp.raypt(3, 1, no),
            rp.raypt(3, 2, no), FPSDAT.azim(no), FPSDAT.toa(no));
  }
  if (ct.i3d == 4) {
    FINPARAX(ne, nobs);
    iprep = 1;
  }
  FASTRC.mfast = 2;
  msearch = 2;
}

// Weight the readings for the next step. A location-only run keeps the weights as the
// readings' final weights too, so the event listing never shows those of another event
// when no separation follows (a separation that does follow sets its own).
void weigh(int ne, int nobs, float& rmswt, int& nwr) {
  WTHYP(ne, nobs, A, rmswt, nwr, w);
  if (CONTRL.nitmax <= 0)
    for (int no = 1; no <= nobs; ++no) WTPARS.wtobs(no) = w(no);
}

// q^2 with a zero singular value taken as 1e-8.
inline double q_sq(float qk) {
  const double qq = qk == 0.0f ? 1e-8f : qk;
  return qq * qq;
}

// Add the event's final residuals to the fit sums of a location-only run. The sums depend
// on the order of the events, so they are formed in the event's turn.
void fit_sums(int ne, int nobs) {
  std::array<float, MAXOBS> res, wt;
  float sum = 0.0f;
  for (int no = 1; no <= nobs; ++no) {
    res[no - 1] = HYPINV.res(no);
    wt[no - 1] = w(no);
    sum = float(sum + double(res[no - 1]) * res[no - 1]);
  }
  SEPDAT.evtrms(ne) = float(std::sqrt(double(sum) / nobs));
  in_order([ne, nobs, res, wt] {
    SOLUTN_t& so = SOLUTN;
    for (int no = 1; no <= nobs; ++no) {
      const float r = res[no - 1];
      add_weighted_fit(ne, no, r, wt[no - 1]);
      // r' is kept in single precision before it is squared
      const float rr = ne > NTEMP.neqs0 ? float(double(r) * std::sqrt(double(CONTRL.wtsht))) : r;
      so.ssqr = float(double(so.ssqr) + double(rr) * rr);
    }
  });
}

// Error ellipse of an earthquake from the decomposition of its last step; summary line.
void error_ellipse(int ne, int nit, int nwr, float rmswt) {
  const CONTRL_t& ct = CONTRL;
  const float cf = float(double(ct.ercof) * rmswt * rmswt + double(ct.rderr) * ct.rderr);
  for (int i = 2; i <= 4; ++i)
    for (int j = 2; j <= 4; ++j) {
      float sum = 0.0f;
      for (int k = 1; k <= 4; ++k) sum = float(sum + double(v4(i, k)) * v4(j, k) / q_sq(q[k - 1]));
      Cs[(i - 2) + SVD_NRA * (j - 2)] = float(double(cf) * sum);
    }
  if (FKSVD(Cs, q3, V3, SVD_NRA, 3, 3, 3, 0, 0, -1) != 0) {
    no_information(q3, V3, 3, SVD_NRV);
    for (int i = 0; i < 3; ++i) q3[i] = 99.0f * 99.0f;
  }
  float ser[3], erh = 0.0f, erz = 0.0f;
  int axaz[3], axdip[3];
  for (int i = 1; i <= 3; ++i) {
    ser[i - 1] = float(std::sqrt(double(q3[i - 1])));
    if (ser[i - 1] > 99.0f) ser[i - 1] = 99.0f;
  }
  for (int i = 1; i <= 3; ++i) {
    const double hh = double(v3(1, i)) * v3(1, i) + double(v3(2, i)) * v3(2, i);
    const float h = float(std::sqrt(hh));
    const float eh = float(std::sqrt(hh) * ser[i - 1]);
    const float ez = float(std::fabs(double(v3(3, i))) * ser[i - 1]);
    if (eh > erh) erh = eh;
    if (ez > erz) erz = ez;
    axaz[i - 1] = 0;
    axdip[i - 1] = 90;
    // Whole degrees toward zero. An axis that is not a number, or a rotation no frame
    // has, would give no integer: such an axis is reported as one without a direction.
    const double az = (std::atan2(-double(v3(1, i)), double(v3(2, i))) - SHORTD.rotang) * 57.29578f;
    const double dip = std::atan2(double(v3(3, i)), double(h)) * 57.29578f;
    if (h != 0.0f && std::fabs(az) < 1.0e6 && std::fabs(dip) < 1.0e6) {
      axaz[i - 1] = int(az);
      axdip[i - 1] = int(dip);
      if (axdip[i - 1] < 0) {
        axdip[i - 1] = -axdip[i - 1];
        axaz[i - 1] += 180;
      }
      if (axaz[i - 1] < 0) axaz[i - 1] += 360;
      if (axaz[i - 1] > 360) axaz[i - 1] -= 360;
    }
  }
  if (erh > 99.0f) erh = 99.0f;
  if (erz > 99.0f) erz = 99.0f;
  OUT(ne, nit, nwr, ser, axaz, axdip, erh, erz);
}
}  // namespace

void LOCEQK(int ne, int nit, int& nwr) {
  const CONTRL_t& ct = CONTRL;
  EVENTS_t& ev = EVENTS;
  RPATH_t& rp = RPATH;
  const float movlim = VMOD3D.bld == 0.1f ? 0.1f : 0.5f;
  rp.hstep = 900.0f;
  int nitl = 0;
  FASTRC.mfast = nit == 0 ? 0 : (nit == ct.nit1d ? 1 : 2);
  int msearch = FASTRC.mfast;
  const int nobs = ev.kobs(ne);
  int iprep = nit == 0 ? 0 : 1;
  const bool quake = ne <= ct.neqs;

  if (ct.nitloc == 0) {
    // No location iterations: one tracing and weighting gives the reading count.
    float rmswt = 0.0f;
    trace_readings(ne, nit, nobs, iprep, msearch, movlim);
    weigh(ne, nobs, rmswt, nwr);
  } else {
    float rmswt = 0.0f, rmslst = 10.0f, rmsb2 = 20.0f;
    // Hypocentre and origin seconds at the previous iteration and two iterations back.
    float prev[4] = {ev.evxyz(1, ne), ev.evxyz(2, ne), ev.evxyz(3, ne), ev.evsec(ne)};
    float back2[4] = {prev[0], prev[1], prev[2], prev[3]};
    bool have_svd = false;  // q, V hold a decomposition of this call's system
    for (;;) {
      const float H[3] = {ev.evxyz(1, ne), ev.evxyz(2, ne), ev.evxyz(3, ne)};
      trace_readings(ne, nit, nobs, iprep, msearch, movlim);
      weigh(ne, nobs, rmswt, nwr);
      if (ct.kout2 == 0 || ct.kout2 == 2)
        write("output.txt",
              "(\"  location, o.t., rmswt on iteration\", I3, \" are -\", 3F7.2, \",\", F7.2, \",\", F6.3)", nitl, H[0],
              H[1], H[2], ev.evsec(ne), rmswt);
      if (nwr < 4) return;

      // Stop tests.
      if (nitl >= 2 && rmswt > rmslst && rmswt > rmsb2) {
        for (int c = 1; c <= 3; ++c) ev.evxyz(c, ne) = back2[c - 1];
        ev.evsec(ne) = back2[3];
        rmswt = rmsb2;
        break;
      }
      if (nitl >= ct.nitloc) break;
      const float d1 = float(double(rmslst) - rmswt), d2 = float(double(rmsb2) - rmslst);
      if (d1 < 0.02f && ((rmswt <= ct.rmscut && rmslst <= ct.rmscut && rmsb2 <= ct.rmscut) ||
                         (d1 < 0.005f && d2 < 0.005f) || (quake && rp.hstep < 0.05f)))
        break;

      // Step.
      for (int c = 0; c < 4; ++c) back2[c] = prev[c];
      rmsb2 = rmslst;
      prev[0] = H[0];
      prev[1] = H[1];
      prev[2] = H[2];
      prev[3] = ev.evsec(ne);
      rmslst = rmswt;
      ++nitl;
      if (FKSVD(A, q, V, SVD_NRA, SVD_NRV, nobs, 4, 1, 0, -1) != 0) {
        no_information(q, V, 4, SVD_NRV);
        have_svd = true;
        break;
      }
      have_svd = true;
      int nsv = 0;
      for (int i = 0; i < 4; ++i)
        if (q[i] > ct.eigtol) ++nsv;
      float dlt[4];
      for (int j = 1; j <= 4; ++j) {
        float sum = 0.0f;
        for (int i = 1; i <= nsv; ++i) sum = float(sum + double(v4(j, i)) * A[i - 1 + SVD_NRA * 4] / q[i - 1]);
        dlt[j - 1] = sum;
      }
      if (!quake) {
        ev.evsec(ne) = float(double(ev.evsec(ne)) + dlt[0]);
      } else {
        dlt[3] = float(0.75 * dlt[3]);
        if (q[3] <= ct.eigtol) {
          dlt[3] = 0.0f;
          write("output.txt", "(\" *** poorly constrained depth ***\")");
        }
        ev.evsec(ne) = float(double(ev.evsec(ne)) + dlt[0]);
        for (int c = 1; c <= 3; ++c) {
          float dc = dlt[c];
          if (dc > ct.dxmax) dc = ct.dxmax;
          if (dc < -ct.dxmax) dc = -ct.dxmax;
          ev.evxyz(c, ne) = float(double(ev.evxyz(c, ne)) + dc);
        }
        if (ev.evxyz(3, ne) <= ct.zmin) {
          write("output.txt", "(5X, \"***** Depth Fixed at ZMIN *****\", \" zmin, zadj= \", 2F7.2)", ct.zmin,
                ev.evxyz(3, ne));
          ev.evxyz(3, ne) = ct.zmin;
        }
      }
      const double ddx = double(ev.evxyz(1, ne)) - prev[0], ddy = double(ev.evxyz(2, ne)) - prev[1];
      const double ddz = double(ev.evxyz(3, ne)) - prev[2], ddt = double(ev.evsec(ne)) - prev[3];
      rp.hstep = float(std::sqrt(ddx * ddx + ddy * ddy + ddz * ddz + ddt * ddt));
    }

    // Finish: fit sums, standard errors, result line, error ellipse.
    if (!have_svd && FKSVD(A, q, V, SVD_NRA, SVD_NRV, nobs, 4, 1, 0, -1) != 0) no_information(q, V, 4, SVD_NRV);
    if (ct.nitmax <= 0) fit_sums(ne, nobs);
    float se[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int i = 1; i <= (quake ? 4 : 1); ++i) {
      float sum = 0.0f;
      for (int j = 1; j <= 4; ++j) sum = float(sum + double(v4(i, j)) * v4(i, j) / q_sq(q[j - 1]));
      se[i - 1] = float(double(ct.rderr) * std::sqrt(double(sum)));
    }
    ev.evrmsw(ne) = rmswt;
    write("output.txt",
          "(1X, \"event \", I3, \";nit=\", I3, \";wtd rms res=\", F6.3, \";ot,x,y,z =\", F6.2, 2F8.2, F7.2,"
          " \"; St.Er.=\", F8.4, \"(ot)\", F7.3, \"(x)\", F7.3, \"(y)\", F9.3, \"(z)\")",
          ne, nitl, rmswt, ev.evsec(ne), ev.evxyz(1, ne), ev.evxyz(2, ne), ev.evxyz(3, ne), se[0], se[1], se[2], se[3]);
    if (quake && ct.kout >= 5) error_ellipse(ne, nit, nwr, rmswt);
  }

  // Closing step: epicentral distances from the final hypocentre.
  for (int no = 1; no <= ev.kobs(ne); ++no) {
    const int sta = OBSERV.iobsta(no, ne);
    const double dx = double(ev.evxyz(1, ne)) - OBSERV.stxyz(1, sta);
    const double dy = double(ev.evxyz(2, ne)) - OBSERV.stxyz(2, sta);
    HYPINV.delta(no, ne) = float(std::sqrt(dx * dx + dy * dy));
  }
}
