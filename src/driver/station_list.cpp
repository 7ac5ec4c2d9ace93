// Station list "stns": origin and rotation of the model frame, then the stations.
#include <cmath>
#include <string>

#include "driver/input.h"
#include "model/frame.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

namespace {
// The edit descriptors pair one for one with the arguments in echo_station, so a change to either
// must be made to both.
constexpr const char* STATION_ECHO =
    "(1X, I4, 3X, A4, 1X, I3, A1, F5.2, 2X, I4, A1, F5.2, 2X, I5, 1X, 3F7.2, 2F5.2, I3)";

// Echo line of station i; elev is the elevation in metres as read.
void echo_station(int i, int elev) {
  const OBSERV_t& o = OBSERV;
  // Degrees and minutes are both tested because a station less than one degree from the equator
  // has 0 degrees and only its minutes carry the sign: 0 and -30.0 prints as 0S30.00.
  const char* ns = (o.stlatd(i) < 0 || o.stlatm(i) < 0.0f) ? "S" : "N";
  const char* ew = (o.stlond(i) < 0 || o.stlonm(i) < 0.0f) ? "E" : "W";
  write("output.txt", STATION_ECHO, i, o.stn(i), std::abs(o.stlatd(i)), ns, std::fabs(o.stlatm(i)),
        std::abs(o.stlond(i)), ew, std::fabs(o.stlonm(i)), elev, o.stxyz(1, i), o.stxyz(2, i), o.stxyz(3, i),
        o.pdl(i), o.spdl(i), o.nfixst(i));
}

[[noreturn]] void too_many_stations() {
  write("output.txt", "(\"0Too many stations for input arrays.\")");
  STOP("too many stations for the program arrays");
}
}  // namespace

// total is the signed angle in minutes of arc, so the limits scale by 60: a latitude of 5400
// passes and anything larger is refused. The message turns it back into degrees.
void check_position(const std::string& where, const std::string& name, const std::string& cols,
                    const std::string& min_cols, bool latitude, double total, float minutes) {
  // Written as a negated comparison so that a NaN is refused too.
  if (!(std::fabs(minutes) < 60.0f)) refuse(where, name + " minutes" + min_cols, minutes, " is 60 or more in size");
  const double limit = latitude ? 90.0 : 180.0;
  if (std::fabs(total) > limit * 60.0)
    refuse(where, name + cols, float(total / 60.0), latitude ? " lies beyond 90 degrees" : " lies beyond 180 degrees");
}

// Read "stns": set up the frame, convert and echo every station, note a count mismatch.
void INPUT2() {
  CONTRL_t& c = CONTRL;
  OBSERV_t& o = OBSERV;
  write("output.txt", "(/, \"  origin :  latitude   longitude   rotation\")");
  int latd = 0, lond = 0;
  float latm = 0, lonm = 0;
  {
    ReadNames rn("the origin record",
                 {"latitude degrees", "latitude minutes", "longitude degrees", "longitude minutes", "rotation", "azflip"});
    read_free("stns", latd, latm, lond, lonm, SHORTD.rotang, SHORTD.azflip);
    // The frame's own rule: the sign on the degrees, the minutes added to their size.
    const auto total = [](int d, float m) {
      // Degrees -35 with minutes 30 give a = 2130 and a total of -2130. Station records differ:
      // there both parts carry the sign and are simply added.
      const double a = 60.0 * std::fabs(double(d)) + m;
      return d < 0 ? -a : a;
    };
    const std::string at = "stns line ";
    // The index into rn counts from 0 in the name list above: 1 is the latitude minutes, 3 the
    // longitude minutes, 4 the rotation.
    check_position(at + std::to_string(rn.line(1)), "origin latitude", "", "", true, total(latd, latm), latm);
    check_position(at + std::to_string(rn.line(3)), "origin longitude", "", "", false, total(lond, lonm), lonm);
    if (!(std::fabs(SHORTD.rotang) <= 360.0f))
      refuse(at + std::to_string(rn.line(4)), "rotation", SHORTD.rotang, " is outside -360 to 360 degrees");
  }
  if (c.invdel != 0 && c.kout >= 2) {
    open_file("newstns.txt");
    rewind_file("newstns.txt");
    write("newstns.txt", "(I3, 1X, F5.2, I4, 1X, F5.2, F8.2, I3)", latd, latm, lond, lonm, SHORTD.rotang,
          SHORTD.azflip);
  }
  write("output.txt", "(12X, I3, 1X, F5.2, 2X, I4, 1X, F5.2, 3X, F7.2)", latd, latm, lond, lonm, SHORTD.rotang);
  // The origin has passed its checks by now, and it must be set before the station loop, where
  // DISTO converts positions to model coordinates.
  SETORG(latd, latm, lond, lonm);
  write("output.txt",
        "(\"   station   latitude   longitude   elev\", \"     x      y      z   pdl s-pdl nfixst\")");
  {
    ReadNames rn("the station count record", {"nsta"});
    read_free("stns", c.nsta);
  }
  if (c.nsta > MAXSTA) too_many_stations();

  int count = 0, elev = 0;
  // The loop runs to the end of the file, not to nsta, so records beyond the stated count are read
  // as well.
  for (;;) {
    Text4 name{{' ', ' ', ' ', ' '}};
    Text<1> ns{{' '}}, ew{{' '}};
    int sd = 0, wd = 0, el = 0, fix = 0;
    float sm = 0, wm = 0, pd = 0, spd = 0;
    {
      ReadNames rn("station " + std::to_string(count + 1),
                   {"the name", "the latitude degrees", "the latitude letter", "the latitude minutes",
                    "the longitude degrees", "the longitude letter", "the longitude minutes", "the elevation",
                    "the P delay", "the S-P delay", "the fixed-delay flag"});
      if (!read_or_end("stns", "(2X, A4, I2, A1, F5.2, I4, A1, F5.2, I5, 2F5.2, 1X, I1)", name, sd, ns, sm, wd, ew, wm,
                       el, pd, spd, fix))
        break;
    }
    const int i = ++count;
    // The stated count was checked earlier, but the file may hold more records, so the limit is
    // tested again before anything is stored at i.
    if (i > MAXSTA) too_many_stations();
    elev = el;
    // Elevation in metres upward becomes depth in kilometres downward: 1500 gives z = -1.5.
    const float z = float(-(double(el) * 0.001f));
    // South and east are negative; any other letter, a blank included, leaves the value north or
    // west. Both parts are negated, so 35 S 30.00 totals 60 * -35 - 30 = -2130 minutes.
    if (ns.c[0] == 'S' || ns.c[0] == 's') {
      sd = -sd;
      sm = -sm;
    }
    if (ew.c[0] == 'E' || ew.c[0] == 'e') {
      wd = -wd;
      wm = -wm;
    }
    const std::string where = "stns line " + std::to_string(file_record("stns"));
    check_position(where, "latitude", " (columns 7-14)", " (columns 10-14)", true, 60.0 * sd + sm, sm);
    check_position(where, "longitude", " (columns 15-24)", " (columns 20-24)", false, 60.0 * wd + wm, wm);
    if (!within_seconds(pd)) refuse_seconds(where, "P delay (columns 30-34)", pd);
    if (!within_seconds(spd)) refuse_seconds(where, "S-P delay (columns 35-39)", spd);
    o.stn(i) = name;
    o.stlatd(i) = sd;
    o.stlatm(i) = sm;
    o.stlond(i) = wd;
    o.stlonm(i) = wm;
    o.pdl(i) = pd;
    o.spdl(i) = spd;
    o.nfixst(i) = fix;
    float x, y;
    // DISTO receives only the station index, so the degrees and minutes are stored first.
    DISTO(1, i, x, y);
    o.stxyz(1, i) = x;
    o.stxyz(2, i) = y;
    o.stxyz(3, i) = z;
    if (c.kout2 < 4 || i == 1) echo_station(i, el);
  }

  // The number actually read wins: 12 records under a stated 10 leave nsta at 12, which INPUT3
  // then uses to number the delay parameters.
  if (count != c.nsta) {
    write("output.txt",
          "(\"*************************************\", /, \"Number station read in\", I5, \" NOT EQUAL Number of \","
          " \"stations specified\", I5, /, \" Continue with \", I5, /, \"*************************************\")",
          count, c.nsta, count);
    c.nsta = count;
  }
  if (c.kout2 >= 4) {
    write("output.txt", "(\"  number of stations read in Input2 =\", I5, \" (print 1st and last only)\")", c.nsta);
    // The arrays keep only z, so the last elevation as read comes from elev. An empty list has no
    // station to echo.
    if (c.nsta > 0) echo_station(c.nsta, elev);
  }
}
