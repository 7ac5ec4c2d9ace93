// One earthquake whose every reported field can be worked out by hand, in a frame where
// the conversion back to degrees is exact: one km per minute both ways, the origin 5.125
// minutes north of the equator on Greenwich, no rotation. The hypocentre x = -61.5,
// y = -10.25 km then lies 5.125 minutes south (the mean latitude with the origin is the
// equator, so the longitude scale is exactly 1) and 61.5 minutes = 1 degree 1.5 minutes
// east: LATLON gives degrees 0 and minutes -5.125, degrees -1 and minutes -1.5.
// The depth is 1.25 km above sea level, the origin at minute 3, second -0.75.
#pragma once
#include <cstring>

#include "shared/records.h"

namespace hand_worked {

struct Reading {
  int sta, iphs;
  const char* rmk;
  float tobs, res, wt, delta, azim, toa;
};

// Nine readings, P unless iphs 1; reading 2 (S-P) is the nearest, reading 6 has weight 0.
inline const Reading READINGS[9] = {
    {1, 0, "IPU0", 1.25f, 0.25f, 1.25f, 12.5f, 0.49f, 45.5f},  {1, 1, "ES 1", 0.5f, -0.25f, 0.75f, 3.5f, 0, 0},
    {2, 0, "EP 2", 6.5f, 0.5f, 1.0f, 40.0f, 359.5f, 90.5f},    {3, 0, "IPD1", 4.0f, -0.75f, 0.5f, 25.5f, 180.2f, 120.7f},
    {4, 0, " P 0", 10.25f, 0.0f, 1.5f, 8.0f, 270.0f, 100.0f},  {4, 1, " S 3", 2.25f, 0.75f, 0.0f, 8.0f, 0, 0},
    {5, 0, "IPU0", 12.0f, -0.5f, 1.0f, 61.5f, 12.5f, 135.49f}, {6, 0, "EPD2", 7.5f, 1.25f, 1.25f, 33.0f, 1.0f, 2.0f},
    {7, 0, "IP 4", 3.0f, 0.25f, 0.75f, 17.5f, 300.0f, 170.0f}};

inline const float STATIONS[7][3] = {{-50.0f, -5.0f, -0.5f}, {-20.0f, 25.0f, -1.0f}, {-80.0f, -30.0f, 0.0f},
                                     {-65.0f, -2.0f, -0.25f}, {0.0f, 10.0f, -1.5f},  {-90.0f, 15.0f, -0.75f},
                                     {-45.0f, -20.0f, 0.0f}};

// Fill the frame, the stations and event slot ne (an earthquake: neqs is set to ne).
inline void setup(int ne = 1) {
  SHORTD_t& f = SHORTD;
  f.kmlat = 1.0f;
  f.kmlon = 1.0f;
  f.olat = 5.125f;
  f.olon = 0.0f;
  f.rotang = 0.0f;
  f.sinrot = 0.0f;
  f.cosrot = 1.0f;
  CONTRL.neqs = ne;
  CONTRL.nsta = 7;
  for (int s = 1; s <= 7; ++s) {
    char name[5] = {'A', 'B', '0', char('0' + s), 0};
    OBSERV.stn(s).set(name);
    for (int c = 1; c <= 3; ++c) OBSERV.stxyz(c, s) = STATIONS[s - 1][c - 1];
  }
  EVENTS_t& ev = EVENTS;
  ev.evdate(ne).set("9904");
  std::memcpy(&ev.evday(ne), "15  ", 4);
  std::memcpy(&ev.evhr(ne), "07  ", 4);
  ev.evmin(ne) = 3;
  ev.evsec(ne) = -0.75f;
  ev.evxyz(1, ne) = -61.5f;
  ev.evxyz(2, ne) = -10.25f;
  ev.evxyz(3, ne) = -1.25f;
  ev.evmag(ne) = 1.15f;
  ev.evrmsw(ne) = 0.135f;
  ev.kobs(ne) = 9;
  for (int no = 1; no <= 9; ++no) {
    const Reading& r = READINGS[no - 1];
    OBSERV.iobsta(no, ne) = r.sta;
    OBSERV.iphs(no, ne) = r.iphs;
    OBSRMK.obrmk(no, ne).set(r.rmk);
    OBSERV.tobs(no, ne) = r.tobs;
    HYPINV.res(no) = r.res;
    WTPARS.wtobs(no) = r.wt;
    HYPINV.delta(no, ne) = r.delta;
    FPSDAT.azim(no) = r.azim;
    FPSDAT.toa(no) = r.toa;
  }
}

}  // namespace hand_worked
