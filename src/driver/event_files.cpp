// Event files "EQKS", "SHOT", "BLAS": one event with its usable, weighted readings per call.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>

#include "driver/input.h"
#include "model/frame.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

namespace {
constexpr int NGROUP = 6;  // readings per record (five in the 15-column layout)

const char* file_name(int kfile) { return kfile == 4 ? "EQKS" : kfile == 7 ? "SHOT" : "BLAS"; }

// Columns 1-4 blank or "0   ": no header, the end of an event, or no station.
bool no_station(const char* c) {
  return std::memcmp(c, "    ", 4) == 0 || std::memcmp(c, "0   ", 4) == 0;
}

// The readings of one reading record, as the layout that converted it left them.
struct Readings {
  Text4 sta[NGROUP], rmk[NGROUP];
  Text<1> phs[NGROUP];
  int code[NGROUP];
  float t[NGROUP];
  int n;      // groups of the layout that converted
  int width;  // columns of a group in that layout
  void blank() {
    for (int k = 0; k < NGROUP; ++k) {
      sta[k].blank();
      rmk[k].blank();
      phs[k].blank();
      code[k] = 0;
      t[k] = 0.0f;
    }
    n = 0;
    width = 14;
  }
  // The columns of the time (or t* value) of group k, "columns 9-14".
  std::string time_columns(int k) const {
    const int first = k * width + (width == 12 ? 7 : 9);
    return "columns " + std::to_string(first) + "-" + std::to_string((k + 1) * width);
  }
};

// Try a layout with remarks: n groups (station, remark, value), then a second pass
// for the phase letter and the weight code of each group.
bool try_remark_layout(std::string_view rec, const char* layout, int n, Readings& r) {
  Item it[5 * NGROUP];
  int m = 0;
  for (int k = 0; k < n; ++k) {
    it[m++] = make_item(r.sta[k]);
    it[m++] = make_item(r.rmk[k]);
    it[m++] = make_item(r.t[k]);
  }
  for (int k = 0; k < n; ++k) {
    it[m++] = make_item(r.phs[k]);
    it[m++] = make_item(r.code[k]);
  }
  r.n = n;
  r.width = n == 5 ? 15 : CONTRL.iuseq != 0 ? 18 : 14;
  return read_buf_items(rec, layout, it, m) == RdStat::ok;
}

// The items of the 12-column layout (station, phase letter, weight code, value; no remark).
int short_items(Readings& r, Item* it) {
  int m = 0;
  for (int k = 0; k < NGROUP; ++k) {
    it[m++] = make_item(r.sta[k]);
    it[m++] = make_item(r.phs[k]);
    it[m++] = make_item(r.code[k]);
    it[m++] = make_item(r.t[k]);
  }
  return m;
}

// Try the 12-column layout.
bool try_short_layout(std::string_view rec, Readings& r) {
  Item it[4 * NGROUP];
  const int m = short_items(r, it);
  for (int k = 0; k < NGROUP; ++k) r.rmk[k].blank();
  r.n = NGROUP;
  r.width = 12;
  return read_buf_items(rec, "(6(A4, A1, I1, F6.2))", it, m) == RdStat::ok;
}

// A record without the blanks that pad it to its field.
std::string_view trimmed(std::string_view rec) {
  while (!rec.empty() && rec.back() == ' ') rec.remove_suffix(1);
  return rec;
}

// The first field of the first reading layout that holds no number, for the message on a
// record that no layout converts.
std::string bad_field(std::string_view rec) {
  const bool q = CONTRL.iuseq != 0;
  const int width = q ? 18 : 14;
  for (int k = 0; k < NGROUP; ++k) {
    const int c = 1 + k * width;
    int code = 0;
    float t = 0;
    const std::string at = "(T" + std::to_string(c + 8);
    if (read_buf(rec, at + (q ? ", F10.4)" : ", F6.2)"), t) != RdStat::ok)
      return "the time in columns " + std::to_string(c + 8) + "-" + std::to_string(c + width - 1);
    if (read_buf(rec, "(T" + std::to_string(c + 7) + ", I1)", code) != RdStat::ok)
      return "the weight code in column " + std::to_string(c + 7);
  }
  return "a field";
}

// Convert a reading record with the first layout that takes it; none: message and stop.
void convert_readings(const char* file, std::string_view rec, int ne, Readings& r) {
  if (CONTRL.iuseq != 0) {
    if (try_remark_layout(rec, "(6(2A4, F10.4), T1, 6(5X, A1, 1X, I1, 10X))", NGROUP, r)) return;
  } else {
    if (try_remark_layout(rec, "(6(2A4, F6.2), T1, 6(5X, A1, 1X, I1, 6X))", NGROUP, r)) return;
  }
  if (try_remark_layout(rec, "(5(2A4, F7.4), T1, 5(5X, A1, 1X, I1, 7X))", 5, r)) return;
  if (try_short_layout(rec, r)) return;
  write("output.txt", "(\"0error in data in input4. event= \", I8)", ne);
  Item it[4 * NGROUP];
  write_items("output.txt", "(1X, 6(A4, A1, I1, F6.2))", it, short_items(r, it));
  STOP(std::string(file) + " line " + std::to_string(file_record(file)) + ": event " + std::to_string(ne) +
       ": no reading layout converts the record (" + bad_field(rec) + " holds no number): \"" + clipped(trimmed(rec)) +
       "\"");
}

// "EQKS line 12": the record of the file just read.
std::string line_of(const char* file) { return std::string(file) + " line " + std::to_string(file_record(file)); }


const char* ns_letter(int d, float m) { return (d < 0 || m < 0.0f) ? "S" : "N"; }
const char* ew_letter(int d, float m) { return (d < 0 || m < 0.0f) ? "E" : "W"; }

// The fields of the header layout, for the message on one that does not convert.
const char* const HEADER_FIELDS[] = {"date", "day", "hour", "minute", "seconds", "latitude degrees",
                                     "latitude letter", "latitude minutes", "longitude degrees", "longitude letter",
                                     "longitude minutes", "depth", "magnitude"};

// Header that does not convert: the record and the slot's fields as they now stand in
// "output.txt", and one line on standard error naming the line and the field.
void header_error(const char* file, int ne, const Text<85>& hdr) {
  EVENTS_t& e = EVENTS;
  const ReadFault& f = last_read_fault();
  const int item = f.item >= 0 && f.item < int(std::size(HEADER_FIELDS)) ? f.item : 0;
  error_line("quelvox14: file \"" + std::string(file) + "\", line " + std::to_string(file_record(file)) + ": event " +
             std::to_string(ne) + ": header skipped: columns " + std::to_string(f.first) + "-" + std::to_string(f.last) + " (the " +
             HEADER_FIELDS[item] + ") hold no number: \"" +
             clipped(trimmed(std::string_view(hdr.c, 85))) + "\"");
  int len = 85;
  while (len > 0 && hdr.c[len - 1] == ' ') --len;
  Text4 first;
  std::memcpy(first.c, hdr.c, 4);
  write("output.txt", "(\"0error in data in input4. event= \", I8)", ne);
  write("output.txt", "(2X, I5, \" characters in line\", /, 2X, A85, /, 2X, \"first 4 \", \"char = \", A4)", len, hdr,
        first);
  write("output.txt", "(1X, A4, A2, A3, I2, 1X, F5.2, 1X, I3, A1, F5.2, 1X, I3, A1, F5.2, 2F7.2)", e.evdate(ne),
        as_text(e.evday(ne)), as_text(e.evhr(ne)), e.evmin(ne), e.evsec(ne), std::abs(e.evlatd(ne)),
        ns_letter(e.evlatd(ne), e.evlatm(ne)), std::fabs(e.evlatm(ne)), std::abs(e.evlond(ne)),
        ew_letter(e.evlond(ne), e.evlonm(ne)), std::fabs(e.evlonm(ne)), e.evxyz(3, ne), e.evmag(ne));
}

// The warning for an event with more readings than a slot holds.
void too_many_readings(const char* log, int ne) {
  EVENTS_t& e = EVENTS;
  write(log,
        "(\"  INPUT ERROR, Too many readings for event:\", A4, A2, 1X, A2, I2, /, \"    CONTINUE with first\", I5,"
        " \"observations\")",
        e.evdate(ne), as_text(e.evday(ne)), as_text(e.evhr(ne)), e.evmin(ne), MAXOBS);
}

// Is slot ne beyond the (lowered) count of the kind of event file kfile holds?
bool beyond_count(int ne, int kfile) {
  if (kfile == 4) return ne > NTEMP.neqs0;
  if (kfile == 8) return ne > NTEMP.neb0;
  return ne > CONTRL.nevtot;
}

// End of the file while looking for a header: go on with fewer earthquakes, or stop.
void end_of_file(int ne, int kfile) {
  CONTRL_t& c = CONTRL;
  NTEMP_t& t = NTEMP;
  write("output.txt", "(\"**** end of data file\", I2, \" - neqs too large ****\")", kfile);
  if (kfile == 4 && ne > 1 && std::abs(t.neqs0 - ne) <= double(0.1f) * t.neqs0) {
    t.neqs0 = ne - 1;
    t.neb0 = t.neqs0 + t.nbls0;
    c.nevtot = t.neb0 + c.nsht;
    if (c.nfixit <= 0) c.neqs = t.neqs0;
    else c.nbls = t.neb0;
    write("output.txt", "(\" continue with neqs= \", I4)", t.neqs0);
    return;
  }
  write("output.txt", "(\" stop since neqs more than 10% off, or problem \", \"was nbls or nsht\")");
  const std::string file = file_name(kfile);
  const int nth = kfile == 4 ? ne : kfile == 8 ? ne - t.neqs0 : ne - t.neb0;  // event of this file
  if (file_is_missing(file)) {
    error_line("quelvox14: file \"" + file + "\": missing: the file does not exist, but CNTL announces its events");
    STOP(STATUS_FILE);
  }
  if (nth <= 1) STOP(file + " holds no event, but CNTL announces events of its kind");
  STOP(file + " ends after " + std::to_string(nth - 1) + " usable events, fewer than CNTL announces");
}
}  // namespace

// Lower the event counts when an event of file kfile leaves its slot in pass 0.
void lower_event_counts(int kfile) {
  CONTRL_t& c = CONTRL;
  NTEMP_t& t = NTEMP;
  if (kfile == 7) {
    c.nsht -= 1;
  } else if (kfile == 4) {
    if (c.nfixit <= 0) c.neqs -= 1;
    else c.nbls -= 1;
    t.neqs0 -= 1;
    t.neb0 -= 1;
  } else {
    c.nbls -= 1;
    t.nbls0 -= 1;
    t.neb0 -= 1;
  }
  c.nevtot -= 1;
}

// Read the next event of file kfile into slot ne: header, readings, weights; echo it.
void INPUT4(int ne, int kfile) {
  CONTRL_t& c = CONTRL;
  EVENTS_t& e = EVENTS;
  OBSERV_t& o = OBSERV;
  const char* file = file_name(kfile);
  if (ne <= 1) {
    write("output.txt",
          "(/, /, \" trial event locations:\", /, 5X, \"n    origin time     latitude longitude  depth\", \" mag\", 5X,"
          " \"x      y      z\", 4X, \"nob np ns\")");
    c.nobtot = 0;
    c.npobs = 0;
    c.nsobs = 0;
  }
  for (;;) {  // one pass per event tried in this slot
    if (beyond_count(ne, kfile)) return;  // every announced event of this kind is accounted for
    int nobs = 0, np = 0, ns = 0;
    float wsum = 0.0f;

    Text<85> hdr;
    Text<1> ns_l, ew_l;
    for (;;) {
      if (try_read(file, "(A85)", hdr) == RdStat::eof) return end_of_file(ne, kfile);
      if (no_station(hdr.c)) continue;
      ns_l.blank();
      ew_l.blank();
      if (read_buf(std::string_view(hdr.c, 85),
                   "(A4, A2, 1X, A2, I2, 1X, F5.2, I3, A1, F5.2, 1X, I3, A1, F5.2, 2F7.2)", e.evdate(ne),
                   as_text(e.evday(ne)), as_text(e.evhr(ne)), e.evmin(ne), e.evsec(ne), e.evlatd(ne), ns_l,
                   e.evlatm(ne), e.evlond(ne), ew_l, e.evlonm(ne), e.evxyz(3, ne), e.evmag(ne)) == RdStat::ok)
        break;
      header_error(file, ne, hdr);
    }
    if (ns_l.c[0] == 'S' || ns_l.c[0] == 's') {
      e.evlatd(ne) = -e.evlatd(ne);
      e.evlatm(ne) = -e.evlatm(ne);
    }
    if (ew_l.c[0] == 'E' || ew_l.c[0] == 'e') {
      e.evlond(ne) = -e.evlond(ne);
      e.evlonm(ne) = -e.evlonm(ne);
    }
    const std::string where = line_of(file);
    check_position(where, "latitude", " (columns 18-26)", " (columns 22-26)", true, 60.0 * e.evlatd(ne) + e.evlatm(ne),
                   e.evlatm(ne));
    check_position(where, "longitude", " (columns 28-36)", " (columns 32-36)", false,
                   60.0 * e.evlond(ne) + e.evlonm(ne), e.evlonm(ne));
    if (!within_seconds(e.evsec(ne))) refuse_seconds(where, "seconds (columns 13-17)", e.evsec(ne));
    float x, y;
    DISTO(2, ne, x, y);
    e.evxyz(1, ne) = x;
    e.evxyz(2, ne) = y;
    const float depth = e.evxyz(3, ne);

    Text<110> rec;
    Readings r;
    r.blank();
    // A file that ends inside the event is named with it.
    ReadNames names("the readings of event " + std::to_string(ne) + " (no end-of-event record)", {"the record"});
    for (bool more = true; more;) {
      read(file, "(A110)", rec);
      convert_readings(file, std::string_view(rec.c, 110), ne, r);
      if (no_station(rec.c)) break;
      for (int k = 0; k < r.n; ++k) {
        if (r.code[k] >= 4) continue;
        const float w = float(std::ldexp(1.0, -r.code[k]));
        int ista = 0;
        if (!no_station(r.sta[k].c)) {
          for (int i = 1; i <= c.nsta; ++i) {
            if (o.stn(i) == r.sta[k]) {
              ista = i;
              break;
            }
          }
        }
        if (ista == 0) {
          if (c.kout2 <= 1) {
            if (no_station(r.sta[k].c))
              write("output.txt", "(\" Blank-station observation ignored\")");
            else
              write("output.txt",
                    "(\" ** WARNING:  Observed station \"\"\", A4, \"\"\"\", \" (event \", A4, A2, 1X, A2, I2, 1X, F5.2,"
                    " \") is not in station list--observation ignored **\")",
                    r.sta[k], e.evdate(ne), as_text(e.evday(ne)), as_text(e.evhr(ne)), e.evmin(ne), e.evsec(ne));
          }
          continue;
        }
        const double dx = double(x) - o.stxyz(1, ista), dy = double(y) - o.stxyz(2, ista);
        const float d = float(std::sqrt(dx * dx + dy * dy));
        if (d >= c.delt2) {
          if (c.kout2 == 0)
            write("output.txt", "(\" **** delta,delt2=\", F15.2, F8.2, 2X, A4, \" not used for event\", I4)", d, c.delt2,
                  o.stn(ista), ne);
          continue;
        }
        const char ph = r.phs[k].c[0];
        const bool is_s = ph == 'S' || ph == 's';
        if (c.iuses == 1 && is_s) continue;
        if (c.iusep == 0 && (ph == 'P' || ph == 'p')) continue;
        if (++nobs > MAXOBS) {
          too_many_readings("output.txt", ne);
          if (c.i3d == 4) too_many_readings("rkplog.txt", ne);
          nobs = MAXOBS;
          do read(file, "(A110)", rec);
          while (!no_station(rec.c));
          more = false;
          break;
        }
        if (!within_seconds(r.t[k]))
          refuse_seconds(line_of(file), "time of reading " + std::to_string(k + 1) + " (" + r.time_columns(k) + ")",
                         r.t[k]);
        const int no = nobs;
        HYPINV.delta(no, ne) = d;
        o.iobsta(no, ne) = ista;
        o.iphs(no, ne) = is_s ? 1 : 0;
        o.tobs(no, ne) = is_s ? r.t[k] : float(double(r.t[k]) + e.evsec(ne));
        Text4& rmk = OBSRMK.obrmk(no, ne);
        rmk = r.rmk[k];
        if (std::memcmp(rmk.c, "    ", 4) == 0) rmk.set(is_s ? " S  " : " P  ");
        NRDSTA.nrd(ista, o.iphs(no, ne) + 1) += 1;
        if (is_s) ++ns;
        else ++np;
        o.obswt(no, ne) = w;
        wsum = float(double(wsum) + w);
      }
    }

    if (nobs == 0 || (nobs < 4 && ne <= NTEMP.neb0)) {
      write("output.txt",
            "(\" *** event \", A4, A2, 1X, A2, I2, \" should be discarded - \", \"too few observations ***\", /,"
            " \" *** SKIPPING TO NEXT EVENT ***\")",
            e.evdate(ne), as_text(e.evday(ne)), as_text(e.evhr(ne)), e.evmin(ne));
      lower_event_counts(kfile);
      continue;
    }

    write("output.txt",
          "(\" **\", 1X, I3, 1X, A4, A2, 1X, A2, I2, F6.2, I3, A1, F5.2, I4, A1, F5.2, 2F7.2, 3F6.2, 3X, 3I3)", ne,
          e.evdate(ne), as_text(e.evday(ne)), as_text(e.evhr(ne)), e.evmin(ne), e.evsec(ne), std::abs(e.evlatd(ne)),
          ns_letter(e.evlatd(ne), e.evlatm(ne)), std::fabs(e.evlatm(ne)), std::abs(e.evlond(ne)),
          ew_letter(e.evlond(ne), e.evlonm(ne)), std::fabs(e.evlonm(ne)), depth, e.evmag(ne), x, y, depth, nobs, np,
          ns);
    e.kobs(ne) = nobs;
    c.nobtot += nobs;
    c.npobs += np;
    c.nsobs += ns;
    if (ne > NTEMP.neqs0) {
      c.nexob += nobs;
      const float t = float(double(c.nobtot) + double(nobs) * (double(c.wtsht) - 1.0));
      c.nobtot = std::fabs(t) < 2.0e9f ? int(t) : t > 0 ? 2000000000 : -2000000000;  // kept within an integer
    } else {
      c.neqob += nobs;
    }
    const double f = double(nobs) / wsum;
    for (int no = 1; no <= nobs; ++no) o.obswt(no, ne) = float(o.obswt(no, ne) * f);
    return;
  }
}
