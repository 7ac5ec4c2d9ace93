// The control file "CNTL".
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <string>

#include "driver/input.h"
#include "shared/datetime.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

namespace {

constexpr const char* LISTING = "output.txt";
constexpr const char* ITERSUM = "itersum.txt";
constexpr float MIN_LENGTH = 0.001f;   // km: least stepint and scale1
constexpr float MIN_CURVATURE = 0.01f;  // km: least scale2 (every arc search takes d/(2 scale2) steps)
constexpr float MAX_WEIGHT = 1000.0f;   // largest weight of shot and blast or S-P readings

// Write the same records to "output.txt" and then to "itersum.txt".
template <class... A>
void write_both(const char* layout, const A&... a) {
  write(LISTING, layout, a...);
  write(ITERSUM, layout, a...);
}

// The line of "CNTL" from which each control value was read, by name.
std::map<std::string, long> value_line;

// Read record r of "CNTL" (free form) and note the line of each value; false when
// converts_only and a value does not convert.
template <class... A>
bool read_record(int r, std::initializer_list<const char*> names, bool converts_only, A&&... a) {
  std::string what = "record " + std::to_string(r) + " (";
  for (const char* n : names) what += std::string(what.back() == '(' ? "" : " ") + n;
  ReadNames rn(what + ")", names);
  if (converts_only) {
    if (!read_free_converts("CNTL", a...)) return false;
  } else {
    read_free("CNTL", a...);
  }
  int e = 0;
  for (const char* n : names) value_line[n] = rn.line(e++);
  return true;
}

// "CNTL line 2", or "CNTL" when the value took no line.
std::string place(const char* name) {
  const long line = value_line[name];
  return line > 0 ? "CNTL line " + std::to_string(line) : std::string("CNTL");
}

[[noreturn]] void refuse_int(const char* name, int value, const char* why) {
  write(LISTING, R"~((" ******* INPUT ERROR in ", A, ": ", A, " =", I11, A, "; STOP"))~", place(name), name, value, why);
  STOP(place(name) + ": " + name + " = " + std::to_string(value) + why);
}
[[noreturn]] void refuse_real(const char* name, float value, const char* why) { refuse(place(name), name, value, why); }

// A real value must lie within lo..hi.
void check_range(const char* name, float v, float lo, float hi, const char* range) {
  if (!(v >= lo && v <= hi)) refuse_real(name, v, range);
}

// Values that would later divide by zero, index outside a table, or turn a result into
// NaN or Inf.
void check_values() {
  const CONTRL_t& c = CONTRL;
  if (c.nitloc < 0) refuse_int("nitloc", c.nitloc, " is below 0");
  // A negative cut-off would divide the location step by zero singular values.
  if (c.eigtol < 0) refuse_real("eigtol", c.eigtol, " is below 0");
  // Lengths below a metre (curvature steps below 10 m) ask for more integration or arc
  // steps than any run needs, and the run would take hours.
  if (!(c.stepint >= MIN_LENGTH)) refuse_real("stepint", c.stepint, " is below 0.001");
  if (!(c.delt2 > c.dwnear)) {
    write(LISTING, R"~((" ******* INPUT ERROR in ", A, ": delt2 =", F12.4, " is not above dwnear =", F12.4, "; STOP"))~",
          place("delt2"), c.delt2, c.dwnear);
    STOP(place("delt2") + ": delt2 is not above dwnear");
  }
  // The residual weight falls from 1 at rwfull to 0.02 (or 0) at rwlow.
  if (c.rwfull < 0) refuse_real("rwfull", c.rwfull, " is below 0");
  if (c.rwlow == c.rwfull) refuse_real("rwlow", c.rwlow, " equals rwfull");
  if (c.rwlow < c.rwfull) refuse_real("rwlow", c.rwlow, " is below rwfull");
  // A slope beyond the range of a real would turn a residual of exactly rwfull into NaN.
  if (1.0 / (double(c.rwlow) - c.rwfull) > std::numeric_limits<float>::max())
    refuse_real("rwlow", c.rwlow, " is too close to rwfull");
  if (c.ndip != 1 && c.ndip != 3 && c.ndip != 5 && c.ndip != 9) refuse_int("ndip", c.ndip, " is not 1, 3, 5 or 9");
  if (c.iskip < 0) refuse_int("iskip", c.iskip, " is below 0");
  // With a negative tlim every path is bent nitpb times: keep that count to what the listing can show.
  if (c.nitpb(1) > 999) refuse_int("nitpb(1)", c.nitpb(1), " is above 999");
  if (c.nitpb(2) > 999) refuse_int("nitpb(2)", c.nitpb(2), " is above 999");
  if (!(c.scale1 >= MIN_LENGTH)) refuse_real("scale1", c.scale1, " is below 0.001");
  if (!(c.scale2 >= MIN_CURVATURE)) refuse_real("scale2", c.scale2, " is below 0.01");
  // The inversion step reports the end of the run as step 99.
  if (c.nitmax > 98) refuse_int("nitmax", c.nitmax, " is above 98");
  if (c.iuseq != 0 && c.iuseq != 1) refuse_int("iuseq", c.iuseq, " is not 0 or 1");
  if (c.iuseq == 0 && c.iuses != 0 && c.iuses != 1) refuse_int("iuses", c.iuses, " is not 0 or 1");
  if (c.iuseq == 1 && (c.i3d < 1 || c.i3d > 3))
    refuse_int("i3d", c.i3d, " is not 1, 2 or 3, which a Q run (iuseq = 1) needs");
  // Weights of readings: a negative one counts readings negatively, a huge one overflows
  // the fit sums. Each is checked where readings use it: shot and blast readings, and
  // S-P readings, which only a run with Vp/Vs keeps.
  if (c.nsht + c.nbls > 0) check_range("wtsht", c.wtsht, 0.0f, MAX_WEIGHT, " is outside 0 to 1000");
  if (c.iuseq == 0 && c.iuses == 1) check_range("wtsp", c.wtsp, 0.0f, MAX_WEIGHT, " is outside 0 to 1000");
  // Step limits of an inverting run: one not above 0 turns every step the wrong way.
  if (c.nitmax >= 1) {
    if (c.iuseq == 1) {
      if (!(c.dvpmx > 0)) refuse_real("dqmax", c.dvpmx, " is not above 0");
    } else {
      if (!(c.dvpmx > 0)) refuse_real("dvpmx", c.dvpmx, " is not above 0");
      if (c.iuses == 1 && !(c.dvpvsmx > 0)) refuse_real("dvpvsmx", c.dvpvsmx, " is not above 0");
    }
  }
}

// Parameter sets and damping of a run without Q.
void echo_velocity_sets() {
  CONTRL_t& c = CONTRL;
  if (c.iuses > 0 && c.iusep == 1) {
    const char* f = R"~((/, " Both P-velocity and Vp/Vs are included in ", "inversion  (iusep=", I2, ", iuses=", I2, ")"))~";
    write(ITERSUM, f, c.iusep, c.iuses);
    write(LISTING, f, c.iusep, c.iuses);
  } else if (c.iuses > 0) {
    write_both(R"~((/, " Only S velocities are included in ", "inversion  (iusep=", I2, ", iuses=", I2, ")"))~",
               c.iusep, c.iuses);
  } else {
    write(LISTING, R"~((/, " Only P velocities are included in ", "inversion  (iusep=", I2, ", iuses=", I2, ")"))~",
          c.iusep, c.iuses);
    c.damp(2) = c.damp(3);
  }
  for (const char* f : {LISTING, ITERSUM}) {
    write(f, R"~((/, "    dvpmx  dvpvsmx  idmp     vpdamp    vpvsdmp", "    stadamp"))~");
    write(f, "(F9.2, F9.3, I4, F13.3, 2F11.3)", c.dvpmx, c.dvpvsmx, c.idmp, c.damp(1), c.damp(2), c.damp(3));
  }
}

// Parameter set and damping of a Q run.
void echo_q_run(float dqmax, float qdamp) {
  CONTRL_t& c = CONTRL;
  c.dvpmx = dqmax;
  c.damp(1) = qdamp;
  c.iusep = 1;
  c.iuses = 0;
  write_both(R"~((/, " Inversion only for Q ", " (iuseq=", I2, " ,iusep=", I2, " ,iuses=", I2, ")"))~", c.iuseq, c.iusep,
             c.iuses);
  for (const char* f : {LISTING, ITERSUM}) {
    write(f, R"~((/, "     dqmax    idmp        qdamp"))~");
    write(f, "(F9.2, I8, F14.6)", c.dvpmx, c.idmp, c.damp(1));
  }
}

}  // namespace

// Refuse an input value: one line in "output.txt" naming the place (file and line), the
// value and why, then the run stops (status 3) with the same on standard error.
void refuse(const std::string& where, const std::string& name, float value, const std::string& why) {
  const char* lay = std::fabs(value) < 1.0e6f ? R"~((" ******* INPUT ERROR in ", A, ": ", A, " =", F12.4, A, "; STOP"))~"
                                               : R"~((" ******* INPUT ERROR in ", A, ": ", A, " =", E12.4, A, "; STOP"))~";
  write(LISTING, lay, where, name, value, why);
  char num[32];
  const auto r = std::to_chars(num, num + sizeof num, value);
  STOP(where + ": " + name + " = " + std::string(num, r.ptr) + why);
}

void refuse_seconds(const std::string& where, const std::string& name, float t) {
  refuse(where, name, t, " is outside -100000 to 100000 s");
}

// Read, check and echo the control file; derive the weighting slopes and the set count.
void INPUT1() {
  CONTRL_t& c = CONTRL;
  Text<11> date;
  Text<8> time;
  DATETIME(date, time);
  write(LISTING, R"~((" Computation began at ", A11, 1X, A8))~", date, time);
  write(LISTING,
        R"~((" Program Quelvox14 (20-Apr-99 KW)", /, "Added paraxial raytracing.", /, "Quelvox13q (15-Mar-98 RALT).", )~"
        R"~("  Solves for Vp and ", "Vp/Vs; Input data is P travel-time and S-P time.", /, )~"
        R"~("       Can vary relative weighting of S-P times in ", "hypocenter location.", /, /, )~"
        R"~("       OR can solve for Qp using tstar as input", /, /, )~"
        R"~("       Allows fixed nodes (up to ", I5, " parameters,", " up to ", I5, " solution parameters);", /, )~"
        R"~("       up to ", I4, " events, ", I5, " stations, ", I4, " observations per event", /, )~"
        R"~("       Psuedo-bending; Allows less curvature ""moho"" for ", "initial arcuate paths."))~",
        MAXPAR, MAXPARI, MAXEV, MAXSTA, MAXOBS);

  if (!read_record(1, {"neqs", "nsht", "nbls", "wtsht", "kout", "kout2", "kout3"}, true, c.neqs, c.nsht, c.nbls,
                   c.wtsht, c.kout, c.kout2, c.kout3)) {
    const ReadFault& f = last_read_fault();
    write(LISTING, R"~(("error in input1, probably forgot kout3"))~");
    STOP("CNTL line " + std::to_string(f.line) + ": record 1 does not convert: \"" + clipped(f.text) + "\" in column " +
         std::to_string(f.first) + " is no number");
  }
  if (long(c.neqs) + c.nsht + c.nbls > MAXEV) {
    write(LISTING, R"~(("0too many events for program arrays."))~");
    STOP("too many events for the program arrays");
  }
  if (c.neqs < 0) refuse_int("neqs", c.neqs, " is below 0");
  if (c.nsht < 0) refuse_int("nsht", c.nsht, " is below 0");
  if (c.nbls < 0) refuse_int("nbls", c.nbls, " is below 0");

  float dqmax = 0, qdamp = 0;
  read_record(2, {"nitloc", "wtsp", "eigtol", "rmscut", "zmin", "dxmax", "rderr", "ercof"}, false, c.nitloc, c.wtsp,
              c.eigtol, c.rmscut, c.zmin, c.dxmax, c.rderr, c.ercof);
  read_record(3, {"hitct", "dvpmx", "dvpvsmx", "idmp", "vpdamp", "vpvsdmp", "stadamp", "stepint"}, false, c.hitct,
              c.dvpmx, c.dvpvsmx, c.idmp, c.damp(1), c.damp(2), c.damp(3), c.stepint);
  read_record(4, {"ires", "i3d", "nitmax", "snrmct", "nit1d", "rmsterm", "nfixit"}, false, c.ires, c.i3d, c.nitmax,
              c.snrmct, c.nit1d, c.rmsterm, c.nfixit);
  read_record(5, {"dwnear", "delt2", "rwfull", "rwlow", "rwzero"}, false, c.dwnear, c.delt2, c.rwfull, c.rwlow,
              c.rwzero);
  read_record(6, {"ndip", "iskip", "scale1", "scale2"}, false, c.ndip, c.iskip, c.scale1, c.scale2);
  read_record(7, {"xfac", "tlim", "nitpb(1)", "nitpb(2)"}, false, c.xfac, c.tlim, c.nitpb(1), c.nitpb(2));
  read_record(8, {"iusep", "iuses", "invdel"}, false, c.iusep, c.iuses, c.invdel);
  read_record(9, {"iuseq", "dqmax", "qdamp"}, false, c.iuseq, dqmax, qdamp);

  if (c.iuseq == 1 && (c.neqs != 0 || c.nbls != 0)) {
    write(LISTING,
          R"~((/, "******* INPUT ERROR: neqs=", I3, "nsht=", I3, "nbls=", I3, /, )~"
          R"~("For Q inversion, t* data must be read in as Shots", /, "******* STOP *******", /))~",
          c.neqs, c.nsht, c.nbls);
    STOP("a Q inversion reads its t* data as shots only");
  }
  if (c.iuseq == 1 && c.iuses == 1)
    write(LISTING, R"~((/, "******* INPUT ERROR: Q inversion is only for P", "*******              Resetting iuses to 0", /))~");

  write(LISTING, R"~((/, " control parameters", /, " kout kout2 kout3"))~");
  write(LISTING, "(1X, I3, I5, I6)", c.kout, c.kout2, c.kout3);
  for (const char* f : {LISTING, ITERSUM}) {
    write(f, R"~((/, " neqs nsht nbls wtsht", " nitloc wtsp   zmin   eigtol  rmscut hitct"))~");
    write(f, "(1X, 3I4, 4X, F4.1, 1X, I3, F8.2, F7.2, F8.3, F9.3, F6.0)", c.neqs, c.nsht, c.nbls, c.wtsht, c.nitloc,
          c.wtsp, c.zmin, c.eigtol, c.rmscut, c.hitct);
  }

  if (c.iuseq == 0)
    echo_velocity_sets();
  else
    echo_q_run(dqmax, qdamp);

  if (c.invdel != 0) write(LISTING, R"~((/, " Station delays included in inversion", " (invdel=", I2, ")", /))~", c.invdel);

  write_both(R"~(("  ires nitmax snrmct dxmax rderr ercof"))~");
  write_both(R"~((I3, I7, F9.5, 3F6.2, /, " # its. for 1-d vel. model = ", I3, /, " rms for term. = ", F5.3, /, )~"
             R"~(" fix locations for iterations = ", I3, /, " distance weighting:", 2F7.2, "; residual weighting:", 3F5.2))~",
             c.ires, c.nitmax, c.snrmct, c.dxmax, c.rderr, c.ercof, c.nit1d, c.rmsterm, c.nfixit, c.dwnear, c.delt2,
             c.rwfull, c.rwlow, c.rwzero);

  write(LISTING, R"~((" step length for integration:", F6.3))~", c.stepint);
  write(LISTING, R"~((" parameters for approximate ray tracer", /, 6X, "ndip iskip scale1 scale2"))~");
  write(LISTING, "(5X, I3, I6, 2F7.2)", c.ndip, c.iskip, c.scale1, c.scale2);
  write(LISTING, R"~(("  parameters for pseudo-bending:", /, "  i3d xfac   tlim  nitpb(1) nitpb(2)", /, I4, F6.2, F7.4, I6, I10))~",
        c.i3d, c.xfac, c.tlim, c.nitpb(1), c.nitpb(2));
  if (c.i3d == 4) write_free(LISTING, "i3d = 4: use ray shooting");

  // Refuse values the echo shows but the run cannot use.
  check_values();

  c.iuses = c.iuses + 1;
  if (c.rwzero > c.rwlow) {
    c.wrsl1 = float(double(0.98f) / (double(c.rwlow) - c.rwfull));
    c.wrsl2 = float(double(0.02f) / (double(c.rwzero) - c.rwlow));
  } else {
    c.wrsl1 = float(1.0 / (double(c.rwlow) - c.rwfull));
    c.wrsl2 = 0;
  }
  c.nevtot = c.nsht + c.neqs + c.nbls;
}
