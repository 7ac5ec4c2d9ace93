#include "inversion/forward.h"

#include "inversion/derivatives.h"
#include "model/frame.h"
#include "model/velocity_grid.h"
#include "raytrace/pseudo_bending.h"
#include "raytrace/ray_shooting.h"
#include "shared/in_order.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {
// The ray-path file still open from an earlier event (kout3 other than 0 and 1).
Text<8> open_rp;
bool rp_open = false;
const bool registered = register_reset([] { rp_open = false; });

// Fills columns 68 to 77 of header lines, where a point line has its sixth number (17 + 5 * 10 =
// 67 columns precede it).
constexpr float MARK = 99.0f;

// The name of the ray-path file of event ne.
Text<8> ray_file_name(int ne) {
  Text<8> name;
  write_buf(name, "(\"ev\", I3.3, \".rp\")", ne);
  return name;
}

// Open the ray-path file from its start, closing the one still open, and write its header.
// The files are opened and closed in event order, when the event is traced ahead of its turn too.
void start_ray_file(const Text<8>& name) {
  in_order([name] {
    if (rp_open) close_file(std::string_view(open_rp.c, 8));
    open_rp = name;
    const std::string_view n(open_rp.c, 8);
    open_file(n);
    rewind_file(n);
    rp_open = true;
  });
  write(std::string_view(name.c, 8),
        "(\"RAYPATH POINTS:\", T68, F10.5, /, \" lat lon z x y -z\", T68, F10.5, /, \"format:17x,6f10.5\", T68, F10.5)",
        MARK, MARK, MARK);
}

// The lines of reading no and the points of its stored ray.
void write_ray(std::string_view name, int ne, int no) {
  EVENTS_t& ev = EVENTS;
  const OBSERV_t& ob = OBSERV;
  const RPATH_t& rp = RPATH;
  const int sta = ob.iobsta(no, ne);
  write(name, "(\" ev=\", I4, \" obs=\", I4, T68, F10.5)", ne, no, MARK);
  write(name, "(A4, A2, 1X, A2, I2, 1X, F5.2, T68, F10.5)", ev.evdate(ne), as_text(ev.evday(ne)), as_text(ev.evhr(ne)),
        ev.evmin(ne), ev.evsec(ne), MARK);
  const float elev = -ob.stxyz(3, sta);
  write(name, "(A4, A1, 3F10.5, 2X, F6.2, T68, F10.5)", ob.stn(sta), ob.iphs(no, ne) == 1 ? "S" : "P",
        ob.stxyz(1, sta), ob.stxyz(2, sta), elev, HYPINV.delta(no, ne), MARK);
  for (int j = 1; j <= rp.nraypt(no); ++j) {
    const float x = rp.raypt(1, j, no), y = rp.raypt(2, j, no), z = rp.raypt(3, j, no);
    int latd = 0, lond = 0;
    float latm = 0.0f, lonm = 0.0f;
    LATLON(x, y, latd, latm, lond, lonm);
    const float lat = float(latd + double(latm) / 60.0);
    const float lon = float(lond + double(lonm) / 60.0);
    const float mz = -z;
    write(name, "(17X, 6F10.5)", lat, lon, z, x, y, mz);
  }
}

// Trace reading no of event ne from (x, y, z).
inline void trace(int ne, int no, float x, float y, float z, float& tt, int iprep) {
  if (CONTRL.i3d == 4)
    TRVHET(ne, no, tt, iprep);
  else
    PATH(ne, no, x, y, z, tt);
}
}  // namespace

void FORWRD(int ne) {
  const CONTRL_t& ct = CONTRL;
  EVENTS_t& ev = EVENTS;
  OBSERV_t& ob = OBSERV;
  const float x = ev.evxyz(1, ne), y = ev.evxyz(2, ne), z = ev.evxyz(3, ne);
  const int nobs = ev.kobs(ne);
  const bool synthetic = ct.nitmax == -1;
  const int iprep = synthetic ? 0 : 1;
  if (ct.i3d == 4) {
    PREPARAX(ne, nobs, iprep);
    write("rkpfail.txt", "(/)");
    write_free("rkpfail.txt", "RKP-raytracing for event ", ne, " from forwrd");
  }
  write("pseudo.txt", "(\" **\", 1X, I3, 1X, A4, A2, 1X, A2, I2, F6.2, I3, \"n\", F5.2, I4, \"w\", F6.2)", ne,
        ev.evdate(ne), as_text(ev.evday(ne)), as_text(ev.evhr(ne)), ev.evmin(ne), ev.evsec(ne), ev.evlatd(ne),
        ev.evlatm(ne), ev.evlond(ne), ev.evlonm(ne));
  const Text<8> file = ray_file_name(ne);
  const std::string_view name(file.c, 8);
  if (ct.kout3 != 0) start_ray_file(file);
  for (int no = 1; no <= nobs; ++no) {
    const Tracing tracing(ne, no);
    float tt = 0.0f;
    trace(ne, no, x, y, z, tt, iprep);
    if (synthetic) {
      ob.tobs(no, ne) = float(double(tt) + ev.evsec(ne));
      if (ob.iphs(no, ne) == 1) {
        float tp = 0.0f;
        ob.iphs(no, ne) = 0;
        trace(ne, no, x, y, z, tp, 1);
        ob.iphs(no, ne) = 1;
        ob.tobs(no, ne) = float(double(tt) - tp);
      }
      HYPINV.res(no) = 0.0f;
    } else {
      TTMDER(ne, no, 1, tt);
    }
    if (ct.kout3 != 0) write_ray(name, ne, no);
  }
  if (ct.kout3 == 1)
    in_order([file] {
      close_file(std::string_view(file.c, 8));
      rp_open = false;
    });
  if (ct.i3d == 4) FINPARAX(ne, nobs);
}

DerivativeSink*& derivative_sink() {
  thread_local DerivativeSink* s = nullptr;
  return s;
}

void DerivativeSink::add_hits() const {
  for (const auto& [p, w] : hits) MODINV.hit(p) += w;
}
