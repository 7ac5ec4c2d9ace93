#include "reporting/summary_line.h"

#include <cmath>

#include "model/frame.h"
#include "reporting/coded_fields.h"
#include "shared/datetime.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {
constexpr const char* SUMMARY = "summary.txt";

constexpr const char* HEADER =
    R"((" iteration step=", I3, "  computed", 1X, A11, 1X, A8, " hyp error ellipse", /,)"
    R"( " Date HrMn Sec   Lat    Long DepthMgNwr", 7X, "Rms", "Az1D1Ser1Az2D2Ser2Mg", 3X, "Ser3", 5X, "Erh Erz"))";

constexpr const char* LINE =
    R"((A4, A2, A2, I2, I4, I2, A1, I4, I3, A1, I4, I5, I2, I3, 3X, I3, I4, 2(I3, I2, I4), I2, 3X, I4, 2X, 2X,)"
    R"( 2I4, 2X, 2I3))";

// The two fields that print 999 for anything from 1000 on.
int capped(int v) { return v >= 1000 ? 999 : v; }

// The location caps the ellipse at 99 km; a value it could not form at all prints as that cap.
float ellipse_value(float v) { return std::isnan(v) ? 99.0f : v; }
}  // namespace

void OUT(int ne, int nit, int nwr, const float ser[3], const int axaz[3], const int axdip[3], float erh, float erz) {
  EVENTS_t& ev = EVENTS;
  Text<11> date;
  Text<8> time;
  DATETIME(date, time);
  if (ne == 1) write(SUMMARY, HEADER, nit, date, time);

  int latd = 0, lond = 0;
  float latm = 0.0f, lonm = 0.0f;
  LATLON(ev.evxyz(1, ne), ev.evxyz(2, ne), latd, latm, lond, lonm);
  float sec = 0.0f;
  int min = 0;
  normalise_origin(ev.evsec(ne), ev.evmin(ne), sec, min);

  // Nearest reading of any kind, S-P and zero weight included (0 for an event without readings).
  float dmin = 0.0f;
  for (int j = 1; j <= ev.kobs(ne); ++j)
    if (j == 1 || HYPINV.delta(j, ne) < dmin) dmin = HYPINV.delta(j, ne);

  const int mag = rounded(ev.evmag(ne), 10);
  const int whole = capped(toward_zero(double(nint(10.0 * ev.evmag(ne))) * 0.1f + 0.5));
  float s[3];
  for (int i = 0; i < 3; ++i) s[i] = ellipse_value(ser[i]);
  write(SUMMARY, LINE, ev.evdate(ne), as_text(ev.evday(ne)), as_text(ev.evhr(ne)), min, rounded(sec, 100), latd, "n",
        rounded(latm, 100), lond, "w", rounded(lonm, 100), rounded(ev.evxyz(3, ne), 100), mag, nwr,
        capped(rounded(dmin, 1)), rounded(ev.evrmsw(ne), 100), axaz[0], axdip[0], truncated(s[0], 100), axaz[1],
        axdip[1], truncated(s[1], 100), mag, truncated(s[2], 100), rounded(ellipse_value(erh), 100),
        rounded(ellipse_value(erz), 100), whole, whole);
}
