// End-of-run station sections: tally of observations, final station corrections.
#include "reporting/station_corrections.h"

#include "reporting/end_sections.h"
#include "shared/records.h"

using namespace endrun;

// Ten stations to a line, each with its P and S-P reading counts.
void observation_tally() {
  const OBSERV_t& o = OBSERV;
  const NRDSTA_t& r = NRDSTA;
  write(LISTING, R"~((/, /, 15X, "TALLY OF OBSERVATIONS", /, /, 1X, 10("station obs  "), /, 10(7X, "P  S-P"), /, )~"
                 R"~(10(" ==== === ===")))~");
  const int nsta = CONTRL.nsta < MAXSTA ? CONTRL.nsta : MAXSTA;
  ItemList<3 * MAXSTA> items;
  for (int i = 1; i <= nsta; ++i) {
    items.add(o.stn(i));
    items.add(r.nrd(i, 1));
    items.add(r.nrd(i, 2));
  }
  items.write(LISTING, "(10(1X, A4, 2I4))");
}

namespace {

// The solution place of model parameter p's inversion parameter (0 when it has none).
int solution_place(int p) {
  const int n = MODINV.ipnode(p);
  return n >= 1 && n <= MAXPARI ? SOLUTN.jsol(n) : 0;
}

}  // namespace

// Delays of every free station with their scaled standard errors; every station's line in
// "newstns.txt" when kout asks for it.
void final_station_corrections() {
  const CONTRL_t& c = CONTRL;
  OBSERV_t& o = OBSERV;
  const MODINV_t& mi = MODINV;
  RESLTN_t& rs = RESLTN;
  write(LISTING, R"~((/, /, " FINAL STATION CORRECTIONS", /, " stn  typ Delay  StErr", )~"
                 R"~(" Resol   nobs  stn  stn grdpt  inv soln", /, 29X, "nrd hit name num   num arry arry", /, )~"
                 R"~(51X, "  num  num", /, "   _____________ _____ _____ ___ ___", 5(" ____")))~");
  // With no saved sum (the first step ended at the solution-norm stop) the errors stay as
  // they are.
  const float varratio = SOLUTN.ssqrwo == 0.0f ? 1.0f : float(double(SOLUTN.ssqrw) / SOLUTN.ssqrwo);
  const Stamp st = now();
  const bool newstns = c.kout >= 2;
  if (newstns) write(NEWSTNS_FILE, R"~((I4, 24X, "computed", 2X, A11, 1X, A8))~", c.nsta, st.date, st.time);
  const int nsta = c.nsta < MAXSTA ? c.nsta : MAXSTA;
  for (int i = 1; i <= nsta; ++i) {
    // Elevation in metres as read: the depth times -1000, in single precision, truncated.
    const int elev = int(float(-1000.0 * double(o.stxyz(3, i))));
    if (newstns) {
      const Hemi lat = hemisphere(o.stlatd(i), o.stlatm(i), "N", "S");
      const Hemi lon = hemisphere(o.stlond(i), o.stlonm(i), "W", "E");
      write(NEWSTNS_FILE, "(2X, A4, I3, A1, F6.2, I4, A1, F6.2, I5, 2F5.2, I3, 2F8.3)", o.stn(i), lat.deg, lat.letter,
            lat.min, lon.deg, lon.letter, lon.min, elev, o.pdl(i), o.spdl(i), o.nfixst(i), o.stxyz(1, i),
            o.stxyz(2, i));
    }
    if (o.nfixst(i) == 1) continue;
    const int p = mi.nparv + i, q = p + c.nsta;
    if (mi.hit(p) != 0.0f) {
      rs.sterr(p) = float(double(rs.sterr(p)) * varratio);
      write(LISTING, R"~((1X, A4, " P  ", F7.3, 2F6.3, 2I4, 1X, A4, 2I5, 2I5))~", o.stn(i), o.pdl(i), rs.sterr(p),
            rs.resol(p), NRDSTA.nrd(i, 1), nint(mi.hit(p)), o.stn(i), i, p, mi.ipnode(p), solution_place(p));
    }
    if (c.iuses == 2 && mi.khit(q) != 0) {
      rs.sterr(q) = float(double(rs.sterr(q)) * varratio);
      write(LISTING, R"~((5X, " S-P", F7.3, 2F6.3, 2I4, 1X, A4, 2I5, 2I5))~", o.spdl(i), rs.sterr(q), rs.resol(q),
            NRDSTA.nrd(i, 2), nint(mi.hit(q)), o.stn(i), i, q, mi.ipnode(q), solution_place(q));
    }
  }
  if (newstns) close_file(NEWSTNS_FILE);
}
