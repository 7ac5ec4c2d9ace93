// The shared records of a run, with the capacities of their tables. One instance of each,
// in static storage, zero at start-up; the working records of the event being located are
// one per thread, so that events can be located side by side.
#pragma once
#include <cstring>

#include "shared/table.h"

// Capacities.
constexpr int MAXEV = 600;       // events of a run
constexpr int MAXSTA = 200;      // stations
constexpr int MAXOBS = 100;      // readings per event
constexpr int MAXNODE = 30;      // grid nodes per axis
constexpr int MAXLAY = 60;       // node layers of vel (two sets)
constexpr int MAXPAR = 30000;    // model parameters
constexpr int MAXPARI = 5000;    // inversion and solution parameters
constexpr long MAXGTG = 12502500; // packed normal matrix, 5000*5001/2
constexpr long MAXDTM = 500000;  // model-derivative table, 5000 rows by 100 readings
constexpr int MAXRAYPT = 1000;   // points of a stored ray
constexpr int MAXPATH = 130;     // points of an approximate or bent path
constexpr int MAXMAP = 1500;     // cells per axis of the position lookup maps
constexpr int MAXRTX = 200, MAXRTY = 200, MAXRTZ = 100; // ray-shooting grid nodes per axis
constexpr long MAXUU = 8000000;  // ray-shooting grid values

// Run-control parameters, derived values and run-wide counts and sums.
struct CONTRL_t {
  int nsta, neqs, nobtot;
  float wnobt;
  int ires, nitloc;
  float eigtol, rmscut, dvpmx, dvpvsmx, hitct;
  int nsht, nbls, nevtot, i3d, nitmax;
  float snrmct;
  int nit1d;
  float rmsterm, dwnear, delt2, rwfull, rwlow, rwzero, wrsl1, wrsl2, stepint, wtsht, wtsp;
  int kout, kout2, kout3, ndip, iskip;
  float scale1, scale2;
  int iusep, iuses, invdel;
  float zmin, dxmax;
  int idmp;
  Table<float, 3> damp;
  int nfixit;
  float xfac, tlim;
  Table<int, 2> nitpb;
  int npobs, nsobs, nexob, neqob, nwrt, nswrt;
  float rderr, ercof, wnobtp, wnobts;
  int iuseq;
};

// Event counts saved at the top of each pass.
struct NTEMP_t {
  int neqs0, nbls0, neb0;
};

// The coordinate frame.
struct SHORTD_t {
  float kmlat, kmlon, rotang;
  int azflip;
  float olat, olon, sinrot, cosrot;
};

// Station table and per-reading table of all events.
struct OBSERV_t {
  Table<Text4, MAXSTA> stn;
  Table<int, MAXSTA> stlatd;
  Table<float, MAXSTA> stlatm;
  Table<int, MAXSTA> stlond;
  Table<float, MAXSTA> stlonm;
  Table<float, 3, MAXSTA> stxyz;
  Table<int, MAXOBS, MAXEV> iobsta;
  Table<float, MAXOBS, MAXEV> obswt;
  Table<float, MAXOBS, MAXEV> tobs;
  Table<int, MAXOBS, MAXEV> iphs;
  Table<float, MAXSTA> pdl;
  Table<float, MAXSTA> spdl;
  Table<int, MAXSTA> nfixst;
};

// Reading remarks.
struct OBSRMK_t {
  Table<Text4, MAXOBS, MAXEV> obrmk;
};

// Reading counts per station: (sta,1) P, (sta,2) S-P.
struct NRDSTA_t {
  Table<int, MAXSTA, 2> nrd;
};

// Per-event header data and current hypocentre. evhr and evday hold two characters of
// text in the integer's storage.
struct EVENTS_t {
  Table<int, MAXEV> evmin;
  Table<float, MAXEV> evsec;
  Table<int, MAXEV> evlatd;
  Table<float, MAXEV> evlatm;
  Table<int, MAXEV> evhr;
  Table<int, MAXEV> evlond;
  Table<float, MAXEV> evlonm;
  Table<float, 3, MAXEV> evxyz;
  Table<int, MAXEV> kobs;
  Table<Text4, MAXEV> evdate;
  Table<int, MAXEV> evday;
  Table<float, MAXEV> evmag;
  Table<float, MAXEV> evrmsw;
};

// Location work data of the current event, and the epicentral distance of every reading.
struct HYPINV_t {
  Table<float, MAXOBS> res;
  Table<float, MAXOBS, 4> dthyp;
  Table<float, MAXOBS, MAXEV> delta;
};

// The stored ray of each reading of the current event and the location step length.
struct RPATH_t {
  Table<float, 3, MAXRAYPT, MAXOBS> raypt;
  Table<int, MAXOBS> nraypt;
  Table<float, MAXOBS> ttpath;
  float hstep;
  Table<float, 3, MAXRAYPT, MAXOBS> raysav;
};

// Approximate-ray-tracing search state kept between passes.
struct FASTRC_t {
  int mfast;
  Table<int, MAXOBS, MAXEV> kcurv;
  Table<int, MAXOBS, MAXEV> kdip;
};

// The velocity grid. vel layers 1..nz: first set; nz+1..2nz: second set.
struct VMOD3D_t {
  float bld;
  int nx, ny, nz;
  Table<float, MAXNODE> xgrid;
  Table<float, MAXNODE> ygrid;
  Table<float, MAXNODE> zgrid;
  Table<float, MAXNODE, MAXNODE, MAXLAY> vel;
  Table<float, MAXNODE, MAXNODE, MAXNODE> vpvs;
  Table<float, MAXNODE, MAXNODE, MAXNODE> qval;
};

// Cell and trilinear weights of the last velocity lookup.
struct WEIGHT_t {
  Table<float, 8> wv;
  int ip, jp, kp, kpg;
};

// Inversion bookkeeping.
struct MODINV_t {
  Table<float, MAXDTM> dtm;     // entry (r, no) at position (no-1)*npari + r
  Table<float, MAXDTM> sepdtm;  // same layout as dtm
  Table<float, MAXOBS> sepres;
  int nz2, nx1, ny1, nz1, nparvi, npari, inf;
  Table<int, MAXPAR> nfix;
  Table<int, MAXPAR> ipnode;
  Table<int, MAXPARI> ndpar;
  int nparv, npar;
  Table<float, MAXPAR> hit;
  Table<float, MAXPAR> dvadj;
  Table<int, MAXPAR> khit;
  int nx2, nxy2, ninner;
  Table<float, MAXLAY> dwsl;
  Table<float, MAXPAR> dvadj2;
  int nfreep, nfrees;
  Table<int, 3> ninv;
};

// The damped least-squares system and the fit statistics. gtg and gtg0 are packed:
// element (i, j), i <= j, at position j*(j-1)/2 + i.
struct SOLUTN_t {
  Table<float, MAXGTG> gtg;
  Table<float, MAXGTG> gtg0;
  Table<float, MAXPARI + 1> rhs;
  Table<float, MAXPARI + 1> rhs0;
  Table<int, MAXPARI> jsol;
  Table<int, MAXPARI> jpar;
  int nsolve, ngtg;
  float ssqr;
  int mbl1;
  float ssqrw, ssqrwo, ssqrwp, ssqrws, var, varw, varo, varwo;
  int ndof, ndofo;
  float wndof, wndofo;
};

// Per-event rms values.
struct SEPDAT_t {
  Table<float, MAXEV> evtrms;
  Table<float, MAXEV> evmrms;
};

// Final reading weights of the current event.
struct WTPARS_t {
  Table<float, MAXOBS> wtobs;
};

// Azimuth and take-off angle (degrees) per reading of the current event.
struct FPSDAT_t {
  Table<float, MAXOBS> azim;
  Table<float, MAXOBS> toa;
};

// Per model parameter results of the resolution step.
struct RESLTN_t {
  Table<float, MAXPAR> cvdiag;
  Table<float, MAXPAR> resol;
  Table<float, MAXPAR> sterr;
};

// Ray status per reading slot: 1 shooting ray used, 2 approximate tracing and bending.
struct PAROK_t {
  Table<int, MAXOBS, MAXEV> iparok;
};

// Ray-shooting control from "RAYTRAC".
struct HETER2_t {
  int iheter, iheter1;
  float epsob, epsca;
};

struct RAYDE_t {
  int ides;
  float ampr;
  int iterrai;
};

// Spacings (km) of the ray-shooting grid.
struct RTBLD_t {
  float dxrt, dyrt, dzrt;
};

// Pseudo-bending statistics for the final report.
struct UPB_t {
  float pbits;
  int npbcal;
};

// Machine constants of the singular value decomposition.
struct MACHIN_t {
  float eta, tol;
};

inline CONTRL_t CONTRL;
inline NTEMP_t NTEMP;
inline SHORTD_t SHORTD;
inline OBSERV_t OBSERV;
inline OBSRMK_t OBSRMK;
inline NRDSTA_t NRDSTA;
inline EVENTS_t EVENTS;
inline thread_local HYPINV_t HYPINV;
inline thread_local RPATH_t RPATH;
inline thread_local FASTRC_t FASTRC;
inline VMOD3D_t VMOD3D;
inline thread_local WEIGHT_t WEIGHT;
inline MODINV_t MODINV;
inline SOLUTN_t SOLUTN;
inline SEPDAT_t SEPDAT;
inline thread_local WTPARS_t WTPARS;
inline thread_local FPSDAT_t FPSDAT;
inline RESLTN_t RESLTN;
inline PAROK_t PAROK;
inline HETER2_t HETER2;
inline RAYDE_t RAYDE;
inline RTBLD_t RTBLD;
inline UPB_t UPB;
inline MACHIN_t MACHIN;

// Zero-fill every record, shared and local ones that registered a reset (tests use it).
void reset();

// Routines that keep records of their own register a zero-fill here, so reset() clears them.
using ResetFn = void (*)();
bool register_reset(ResetFn fn);

// Register records of a routine family's own to be zero-filled by reset():
//   const bool registered = register_zero<PATHM, TEMP, PAT>();
template <auto&... R>
bool register_zero() {
  return register_reset([] { (std::memset(static_cast<void*>(&R), 0, sizeof R), ...); });
}
