#include "reporting/event_listing.h"

#include <cmath>

#include "driver/input.h"
#include "model/frame.h"
#include "reporting/coded_fields.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {
constexpr const char* LIST = "hypo71list.txt";

constexpr const char* TITLE =
    R"((/, " AZIM and TOA calculated with 3D velocity model ", "(QUELVOX15) ", A11, 1X, A8, /))";
constexpr const char* EVENT_HEADING =
    R"((2X, "DATE", 4X, "ORIGIN", 3X, "LATITUDE LONGITUDE  DEPTH", 4X, "MAG NO", 11X, "RMS"))";
constexpr const char* EVENT_LINE =
    R"((1X, A4, A2, 1X, A2, I2, F6.2, 1X, I2, A1, F5.2, 1X, I3, A1, F5.2, F7.2, 2X, F5.2, I3, 9X, F5.2))";
constexpr const char* READING_HEADING = R"((/, 2X, "STN  DIST  AZ TOA PRMK HRMN  PSEC TPOBS", 14X, "PRES  PWT"))";
constexpr const char* READING_LINE =
    R"((1X, A4, 1X, F5.1, 1X, I3, 1X, I3, 1X, A4, 1X, A2, I2, 1X, F5.2, 1X, F5.2, 13X, F5.2, 1X, F5.2))";

// Degrees and minutes as absolute values under a hemisphere letter: the negative letter
// when either part is negative.
void hemisphere(int& deg, float& min, const char*& letter, const char* positive, const char* negative) {
  letter = (deg < 0 || min < 0.0f) ? negative : positive;
  deg = deg < 0 ? -deg : deg;
  min = std::fabs(min);
}
}  // namespace

void OUTLIS(int ne) {
  EVENTS_t& ev = EVENTS;
  const OBSERV_t& ob = OBSERV;
  if (ne == 1) {
    Text<11> date;
    Text<8> time;
    DATETIME(date, time);
    write(LIST, TITLE, date, time);
  }
  write(LIST, EVENT_HEADING);

  int latd = 0, lond = 0;
  float latm = 0.0f, lonm = 0.0f;
  LATLON(ev.evxyz(1, ne), ev.evxyz(2, ne), latd, latm, lond, lonm);
  const char *ns = "N", *ew = "W";
  hemisphere(latd, latm, ns, "N", "S");
  hemisphere(lond, lonm, ew, "W", "E");
  write(LIST, EVENT_LINE, ev.evdate(ne), as_text(ev.evday(ne)), as_text(ev.evhr(ne)), ev.evmin(ne), ev.evsec(ne), latd,
        ns, latm, lond, ew, lonm, ev.evxyz(3, ne), ev.evmag(ne), ev.kobs(ne), ev.evrmsw(ne));

  write(LIST, READING_HEADING);
  for (int no = 1; no <= ev.kobs(ne); ++no) {
    if (ob.iphs(no, ne) != 0) continue;
    const double tpobs = double(ob.tobs(no, ne)) - ev.evsec(ne);  // printed as formed, not stored
    write(LIST, READING_LINE, ob.stn(ob.iobsta(no, ne)), HYPINV.delta(no, ne), nint(FPSDAT.azim(no)),
          nint(FPSDAT.toa(no)), OBSRMK.obrmk(no, ne), as_text(ev.evhr(ne)), ev.evmin(ne), ob.tobs(no, ne), tpobs,
          HYPINV.res(no), WTPARS.wtobs(no));
  }
  write(LIST, "(/)");
}
