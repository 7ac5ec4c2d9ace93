/*
 * Prints one event's readings twice from the same values: packed four to a line in the listing,
 * and one to a line with coordinates in the residuals file if that is open. Observed times are
 * worked out once, before either table, so both agree. Residuals and weights are indexed by
 * reading alone, so they must still be those of event ne.
 */
#include "reporting/residual_tables.h"

#include "shared/records.h"
#include "shared/textio.h"

namespace {
constexpr const char* LISTING = "output.txt";
constexpr const char* RESIDUALS = "residuals.txt";

constexpr const char* TITLE_PARSEP =
    R"(("0", " residuals and weights(parsep) for event=", I4, 3X, A4, A2, 1X, A2, I2, 1X, F5.2, "  mag ", F4.2))";
constexpr const char* TITLE_MEDDER =
    R"(("0", " residuals and weights(medder) for event=", I4, 3X, A4, A2, 1X, A2, I2, 1X, F5.2, "  mag ", F4.2))";
constexpr const char* HEADING_LISTING = R"((1X, 4("sta  ph  wt  res:O-C ttobs delta", 1X)))";
constexpr const char* HEADING_RESIDUALS =
    R"((1X, "sta  ph  wt  res:O-C ttobs ttcal  delta", 4X, "x ev", 4X, "y ev", 4X, "z ev", 4X, "x st", 4X, "y st",)"
    R"( 4X, "z st"))";
constexpr const char* TABLE = R"((4(1X, A4, A4, F5.2, F7.3, 2F6.2)))";
constexpr const char* LINE = R"((1X, A4, A4, F5.2, F7.3, 2F6.2, F7.2, 6F8.2))";

// Must equal the number of values one group of TABLE takes: two texts, then weight, residual,
// observed time and distance.
constexpr int PER_READING = 6;  // items of one reading in the compact table
// One slot beyond the largest table leaves room for the empty closing item.
Item table_items[MAXOBS * PER_READING + 1];
float ttobs[MAXOBS];
}  // namespace

void OUTRES(int ne) {
  EVENTS_t& ev = EVENTS;
  const OBSERV_t& ob = OBSERV;
  const int nobs = ev.kobs(ne);
  // Where iphs is 0, tobs counts from the same minute as the origin second, so 25.30 with origin
  // 20.10 gives 5.20; other readings are already intervals and pass unchanged.
  for (int no = 1; no <= nobs; ++no)
    ttobs[no - 1] = ob.iphs(no, ne) == 0 ? float(double(ob.tobs(no, ne)) - ev.evsec(ne)) : ob.tobs(no, ne);

  const bool residuals = file_is_open(RESIDUALS);
  // With neqs 10 and nbls 3, events 1 to 13 get the parsep title and event 14 onward the medder
  // one.
  const char* title = ne <= CONTRL.neqs + CONTRL.nbls ? TITLE_PARSEP : TITLE_MEDDER;
  auto title_to = [&](const char* file) {
    write(file, title, ne, ev.evdate(ne), as_text(ev.evday(ne)), as_text(ev.evhr(ne)), ev.evmin(ne), ev.evsec(ne),
          ev.evmag(ne));
  };
  title_to(LISTING);
  if (residuals) title_to(RESIDUALS);
  write(LISTING, HEADING_LISTING);
  if (residuals) write(RESIDUALS, HEADING_RESIDUALS);

  // Compact table: four readings a line, all in one record sequence (without readings the
  // write still gives one line, the blank that opens the first group).
  int n = 0;
  for (int no = 1; no <= nobs; ++no) {
    table_items[n++] = make_item(ob.stn(ob.iobsta(no, ne)));
    table_items[n++] = make_item(OBSRMK.obrmk(no, ne));
    table_items[n++] = make_item(WTPARS.wtobs(no));
    table_items[n++] = make_item(HYPINV.res(no));
    table_items[n++] = make_item(ttobs[no - 1]);
    table_items[n++] = make_item(HYPINV.delta(no, ne));
  }
  // The closing item is not counted in n.
  table_items[n] = Item{};
  write_items(LISTING, TABLE, table_items, n);

  if (residuals)
    for (int no = 1; no <= nobs; ++no) {
      const int sta = ob.iobsta(no, ne);
      const float res = HYPINV.res(no);
      // The residual is observed minus calculated, so subtracting it recovers the calculated time:
      // 5.20 with residual 0.15 gives 5.05.
      const float ttcal = float(double(ttobs[no - 1]) - res);
      write(RESIDUALS, LINE, ob.stn(sta), OBSRMK.obrmk(no, ne), WTPARS.wtobs(no), res, ttobs[no - 1], ttcal,
            HYPINV.delta(no, ne), ev.evxyz(1, ne), ev.evxyz(2, ne), ev.evxyz(3, ne), ob.stxyz(1, sta),
            ob.stxyz(2, sta), ob.stxyz(3, sta));
    }
  write(LISTING, "(/)");
}
