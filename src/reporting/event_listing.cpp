/*
 * Prints one event per call, its own line first and then its P readings. Azimuths, take-off
 * angles, residuals and weights are indexed by reading alone, so the call must come while those
 * arrays still hold event ne.
 */
#include "reporting/event_listing.h"

#include "reporting/coded_fields.h"
#include "shared/datetime.h"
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

  Hemi lat, lon;
  position(ev.evxyz(1, ne), ev.evxyz(2, ne), lat, lon);
  // Minute and seconds go out as stored, without normalise_origin, which keeps them on the same
  // base as the reading lines below.
  write(LIST, EVENT_LINE, ev.evdate(ne), as_text(ev.evday(ne)), as_text(ev.evhr(ne)), ev.evmin(ne), ev.evsec(ne),
        lat.deg, lat.letter, lat.min, lon.deg, lon.letter, lon.min, ev.evxyz(3, ne), ev.evmag(ne), ev.kobs(ne),
        ev.evrmsw(ne));

  write(LIST, READING_HEADING);
  for (int no = 1; no <= ev.kobs(ne); ++no) {
    // Readings of other phases are skipped but still counted in kobs, so the event line's number
    // can exceed the lines listed.
    if (ob.iphs(no, ne) != 0) continue;
    // Both times are seconds from the event's minute: arrival 12.50 with origin 10.25 gives 2.25.
    const double tpobs = double(ob.tobs(no, ne)) - ev.evsec(ne);  // printed as formed, not stored
    write(LIST, READING_LINE, ob.stn(ob.iobsta(no, ne)), HYPINV.delta(no, ne), nint(FPSDAT.azim(no)),
          nint(FPSDAT.toa(no)), OBSRMK.obrmk(no, ne), as_text(ev.evhr(ne)), ev.evmin(ne), ob.tobs(no, ne), tpobs,
          HYPINV.res(no), WTPARS.wtobs(no));
  }
  write(LIST, "(/)");
}
