// Short-distance conversion between latitude/longitude and the model frame (km).
#include "model/frame.h"

#include <cmath>
#include <cstdlib>

#include "shared/records.h"
#include "shared/textio.h"

namespace {
constexpr double RAD = 0.017453292;      // degrees to radians, as the program has always used it
constexpr double ELL = 0.99330647;       // geographic to geocentric latitude
constexpr float EQRAD = 6378.163f;       // equatorial radius (km)
constexpr float FLAT = 0.0033527794f;    // flattening

// Signed minutes of a point (station or event): both parts carry the sign of the position.
double point_minutes(int deg, float min) {
  const double m = std::fabs(60.0 * deg + min);
  return (deg < 0 || (deg == 0 && min < 0.0f)) ? -m : m;
}

// Truncation toward zero that stays defined for values no position can have.
int whole(double v) {
  if (!(std::fabs(v) < 2.0e9)) return 0;
  return int(v);
}
}  // namespace

// Set up the frame from the origin's degrees and minutes; echo the conversion factors.
void SETORG(int latd, float latm, int lond, float lonm) {
  SHORTD_t& s = SHORTD;
  s.rotang = float(double(s.rotang) * RAD);
  // Origin minutes: the sign goes on the degrees (on the minutes when the degrees are 0).
  double olat = 60.0 * std::fabs(double(latd)) + latm;
  if (latd < 0) olat = -olat;
  double olon = 60.0 * std::fabs(double(lond)) + lonm;
  if (lond < 0) olon = -olon;
  s.olat = float(olat);
  s.olon = float(olon);

  const double lat1 = std::atan(ELL * std::tan(olat * RAD / 60.0));
  const double lat2 = std::atan(ELL * std::tan((olat + 1.0) * RAD / 60.0));
  const double sn = std::sin(lat1);
  const float r = float(double(EQRAD) * (1.0 - double(FLAT) * sn * sn));
  s.kmlat = float(double(r) * (lat2 - lat1));
  const double c = std::cos(lat1);
  const float lonkm = float(double(r) * std::acos(1.0 - c * c * (1.0 - std::cos(RAD / 60.0))));
  s.kmlon = float(double(lonkm) / c);

  write("output.txt",
        "(5X, \"short distance conversion factors\", /, 10X, \"one min lat  \", F7.4, \" km\", /, 10X,"
        " \"one min lon  \", F7.4, \" km\", /)",
        s.kmlat, lonkm);
  s.sinrot = float(std::sin(double(s.rotang)));
  s.cosrot = float(std::cos(double(s.rotang)));
}

// Model x, y (km) of station i (itype 1) or of event slot i (any other itype).
void DISTO(int itype, int i, float& x, float& y) {
  const SHORTD_t& s = SHORTD;
  double plat, plon;
  if (itype == 1) {
    plat = point_minutes(OBSERV.stlatd(i), OBSERV.stlatm(i));
    plon = point_minutes(OBSERV.stlond(i), OBSERV.stlonm(i));
  } else {
    plat = point_minutes(EVENTS.evlatd(i), EVENTS.evlatm(i));
    plon = point_minutes(EVENTS.evlond(i), EVENTS.evlonm(i));
  }
  const double g = std::atan(ELL * std::tan((plat + s.olat) * RAD / 120.0));
  x = float((plon - s.olon) * s.kmlon * std::cos(g));
  y = float((plat - s.olat) * s.kmlat);
  if (s.rotang != 0.0f) {
    const float x0 = x, y0 = y;
    x = float(double(x0) * s.cosrot - double(y0) * s.sinrot);
    y = float(double(x0) * s.sinrot + double(y0) * s.cosrot);
  }
}

// Degrees and minutes (both with the sign of the position) of model position x, y.
void LATLON(float x, float y, int& latd, float& latm, int& lond, float& lonm) {
  const SHORTD_t& s = SHORTD;
  const float rad = 0.017453292f, ell = 0.99330647f;
  const float r120 = float(1.0 / 120.0), r60 = float(1.0 / 60.0);
  const float plat = float(double(s.olat) + (double(y) * s.cosrot - double(x) * s.sinrot) / s.kmlat);
  const float g = float(std::atan(double(ell) * std::tan((double(s.olat) + plat) * rad * r120)));
  const float plon =
      float(double(s.olon) + (double(x) * s.cosrot + double(y) * s.sinrot) / (double(s.kmlon) * std::cos(double(g))));
  latd = whole(double(plat) * r60);
  latm = float(double(plat) - 60.0 * latd);
  lond = whole(double(plon) * r60);
  lonm = float(double(plon) - 60.0 * lond);
}
