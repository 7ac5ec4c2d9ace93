// Pseudo-bending of the approximate ray.
#pragma once
#include "shared/records.h"

// The accepted path, the velocities along the last trial path, and its time and t*.
struct PATHM_t {
  Table<float, MAXPATH> xpb, ypb, zpb;
  Table<float, MAXPATH> vpb;  // the ray's own velocity set
  Table<float, MAXPATH> vqb;  // the second set (Qp times Vp in a Q run)
  float ttp, tstar;
  int npp, nsgp;
};
// The trial path of a sweep.
struct TEMP_t {
  Table<float, MAXPATH> xt, yt, zt;
};
// Sweep counter of the current bending call.
struct PAT_t {
  int itpb;
};
inline thread_local PATHM_t PATHM;
inline thread_local TEMP_t TEMP;
inline thread_local PAT_t PAT;

// Trace reading no of event ne from (xe,ye,ze): arc search, then bending; stores the ray.
void PATH(int ne, int no, float xe, float ye, float ze, float& tt);
// Bend the stored ray of reading no for at most nitpb sweeps; tt is time (or t*).
void MINIMA(int no, int iphs, float& tt, int nitpb, int& iter);
// One sweep from the accepted path into the trial path.
void BEND(int iphs, float xfac);
// Travel time of the trial path, each segment at the mean of its end slownesses.
void TRAVEL();
// t* of the trial path, with the second-set values.
void QTRAVEL();
