// OUTEND: the end-of-run reports and result files, and its first sections: the closing
// fit summary and the final locations ("f24.txt", "f28.txt", "finalqvxout.txt").
#include "reporting/end_of_run.h"

#include <cmath>

#include "reporting/coded_fields.h"
#include "reporting/end_sections.h"
#include "reporting/fit_lines.h"
#include "reporting/final_model.h"
#include "reporting/resolution_reports.h"
#include "reporting/station_corrections.h"
#include "shared/records.h"

using namespace endrun;

// The fit of the last pass: counts, and (outside a synthetic-data run) the rms residuals.
void fit_summary() {
  const CONTRL_t& c = CONTRL;
  const SOLUTN_t& s = SOLUTN;
  write_fit_counts(LISTING);
  if (c.nitmax != -1) {
    // An empty data set has no rms: 0 is printed.
    write(LISTING, R"~((" rms residual =", F8.5))~", std::sqrt(ratio_or_zero(s.ssqr, c.nobtot)));
    write_weighted_fit();
  }
  write(LISTING, R"~((/, /, 15X, "FINAL LOCATIONS", /, /, 5X, "YRMODY HRMN  SEC", 2X, )~"
                 R"~("LATITUDE LONGITUDE  DEPTH    MAG  NO RMSRES", 5X, "x", 6X, "y", 6X, "z"))~");
}

namespace {

// Event ne in the event-file layout: header, readings (travel times of P readings from the
// final origin), end-of-event record. Slot 1 carries the stamp.
void location_record(const char* file, int ne, int min, float sec, const Hemi& lat, const Hemi& lon, const Stamp& st) {
  EVENTS_t& e = EVENTS;  // as_text needs the integers themselves
  const OBSERV_t& o = OBSERV;
  if (ne == 1)
    write(file,
          R"~((A4, A2, 1X, A2, I2, 1X, F5.2, I3, A1, F5.2, 1X, I3, A1, F5.2, 2F7.2, 10X, "computed", 2X, A9, 1X, A8))~",
          e.evdate(ne), as_text(e.evday(ne)), as_text(e.evhr(ne)), min, sec, lat.deg, lat.letter, lat.min, lon.deg,
          lon.letter, lon.min, e.evxyz(3, ne), e.evmag(ne), st.date, st.time);
  else
    write(file, "(A4, A2, 1X, A2, I2, 1X, F5.2, I3, A1, F5.2, 1X, I3, A1, F5.2, 2F7.2)", e.evdate(ne),
          as_text(e.evday(ne)), as_text(e.evhr(ne)), min, sec, lat.deg, lat.letter, lat.min, lon.deg, lon.letter,
          lon.min, e.evxyz(3, ne), e.evmag(ne));

  const int nobs = e.kobs(ne) < MAXOBS ? e.kobs(ne) : MAXOBS;
  float tt[MAXOBS];
  ItemList<3 * MAXOBS> items;
  for (int no = 1; no <= nobs; ++no) {
    tt[no - 1] = o.iphs(no, ne) == 0 ? float(double(o.tobs(no, ne)) - e.evsec(ne)) : o.tobs(no, ne);
    items.add(o.stn(o.iobsta(no, ne)));
    items.add(OBSRMK.obrmk(no, ne));
    items.add(tt[no - 1]);
  }
  const bool q = CONTRL.iuseq != 0;
  items.write(file, q ? "(6(A4, A4, F10.4))" : "(6(A4, A4, F6.2))");
  write(file, q ? R"~(("     0"))~" : R"~(("0   "))~");
}

}  // namespace

// Final locations of every event: the location files in the event-file layout, the short
// lines of "finalqvxout.txt" and the lines of "output.txt", then the mean rms.
void final_locations() {
  const CONTRL_t& c = CONTRL;
  EVENTS_t& e = EVENTS;  // as_text needs the integers themselves
  const int kfinal = nint(double(0.85f) * c.kout) - 1;
  if (kfinal > 0) {
    open_file(QUAKES_FILE);
    if (c.nbls > 0) open_file(BLASTS_FILE);
  }
  Stamp st = now();
  if (kfinal >= 0) {
    open_file(SHORT_FILE);
    st = now();
    write(SHORT_FILE, R"~((I5, 75X, "computed", 2X, A11, 1X, A8))~", c.neqs, st.date, st.time);
  }
  float sum = 0.0f;
  for (int ne = 1; ne <= c.nevtot; ++ne) {
    const char* file = ne <= c.neqs ? QUAKES_FILE : BLASTS_FILE;
    float sec = 0.0f;
    int min = 0;
    normalise_origin(e.evsec(ne), e.evmin(ne), sec, min);
    Hemi lat, lon;
    position(e.evxyz(1, ne), e.evxyz(2, ne), lat, lon);
    if (kfinal > 0 && (ne <= c.neqs + c.nbls || c.nitmax == -1)) {
      open_file(BLASTS_FILE);
      location_record(file, ne, min, sec, lat, lon, st);
    }
    if (kfinal >= 0)
      write(SHORT_FILE,
            "(A4, A2, 1X, A2, I2, F6.2, 1X, I2, A1, F5.2, 1X, I3, A1, F5.2, F7.2, 2X, F5.2, I3, 9X, F5.2)",
            e.evdate(ne), as_text(e.evday(ne)), as_text(e.evhr(ne)), min, sec, lat.deg, lat.letter, lat.min, lon.deg,
            lon.letter, lon.min, e.evxyz(3, ne), e.evmag(ne), e.kobs(ne), e.evrmsw(ne));
    write(LISTING,
          "(1X, I3, 1X, A4, A2, 1X, A2, I2, F6.2, I3, A1, F6.2, I4, A1, F6.2, F7.2, 2X, F5.2, I4, F6.2, 3F7.2)", ne,
          e.evdate(ne), as_text(e.evday(ne)), as_text(e.evhr(ne)), min, sec, lat.deg, lat.letter, lat.min, lon.deg,
          lon.letter, lon.min, e.evxyz(3, ne), e.evmag(ne), e.kobs(ne), e.evrmsw(ne), e.evxyz(1, ne), e.evxyz(2, ne),
          e.evxyz(3, ne));
    sum = float(double(sum) + e.evrmsw(ne));
  }
  // No event: the mean is printed as 0.
  write(LISTING, R"~(("RMSALL:  ", F8.6))~", ratio_or_zero(sum, c.nevtot));
  if (kfinal > 0) close_file(QUAKES_FILE);
  if (kfinal >= 0) close_file(SHORT_FILE);
}

// All end-of-run sections, in their order and under their conditions.
void OUTEND() {
  const CONTRL_t& c = CONTRL;
  fit_summary();
  final_locations();
  observation_tally();
  if (c.nitmax > 0) {
    if (c.invdel != 0) final_station_corrections();
    if (MODINV.nparvi != 0) {
      if (c.kout >= 2) final_model_files();
      for (int s = 1; s <= c.iuses; ++s)
        if (s != 1 || c.iusep != 0) final_model_report(s);
      if (c.ires != 0) {
        parameter_index_pairs();
        if (c.kout2 == 5 && c.ires > 0) covariance_grid();
      }
    }
  }
  if (c.i3d != 0 && c.i3d != 4) bending_statistics();
  closing_line();
}
