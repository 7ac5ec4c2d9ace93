// The control file "CNTL".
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

// Write the same records to "output.txt" and then to "itersum.txt".
template <class... A>
void write_both(const char* layout, const A&... a) {
  write(LISTING, layout, a...);
  write(ITERSUM, layout, a...);
}

// Refuse the control file: one line naming the parameter and its value, then stop.
[[noreturn]] void refuse_int(const char* name, int value, const char* why) {
  write(LISTING, R"~((" ******* INPUT ERROR in CNTL: ", A, " =", I11, A, "; STOP"))~", name, value, why);
  STOP(std::string("refused control value ") + name);
}
[[noreturn]] void refuse_real(const char* name, float value, const char* why) {
  write(LISTING, R"~((" ******* INPUT ERROR in CNTL: ", A, " =", F12.4, A, "; STOP"))~", name, value, why);
  STOP(std::string("refused control value ") + name);
}

// Values that would later divide by zero or index outside a table.
void check_values() {
  const CONTRL_t& c = CONTRL;
  if (c.nitloc < 0) refuse_int("nitloc", c.nitloc, " is below 0");
  // A negative cut-off would divide the location step by zero singular values.
  if (c.eigtol < 0) refuse_real("eigtol", c.eigtol, " is below 0");
  // Lengths below a metre (curvature steps below 10 m) ask for more integration or arc
  // steps than any run needs, and the run would take hours.
  if (!(c.stepint >= MIN_LENGTH)) refuse_real("stepint", c.stepint, " is below 0.001");
  if (!(c.delt2 > c.dwnear)) {
    write(LISTING, R"~((" ******* INPUT ERROR in CNTL: delt2 =", F12.4, " is not above dwnear =", F12.4, "; STOP"))~",
          c.delt2, c.dwnear);
    STOP("refused control values delt2 and dwnear");
  }
  if (c.rwlow == c.rwfull) refuse_real("rwlow", c.rwlow, " equals rwfull");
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

  switch (try_read_free("CNTL", c.neqs, c.nsht, c.nbls, c.wtsht, c.kout, c.kout2, c.kout3)) {
    case RdStat::ok: break;
    case RdStat::bad:
      write(LISTING, R"~(("error in input1, probably forgot kout3"))~");
      STOP("the first record of CNTL does not convert");
    case RdStat::eof: file_error("CNTL", 0, "end of file before the first control record was read");
  }
  if (long(c.neqs) + c.nsht + c.nbls > MAXEV) {
    write(LISTING, R"~(("0too many events for program arrays."))~");
    STOP("too many events for the program arrays");
  }
  if (c.neqs < 0) refuse_int("neqs", c.neqs, " is below 0");
  if (c.nsht < 0) refuse_int("nsht", c.nsht, " is below 0");
  if (c.nbls < 0) refuse_int("nbls", c.nbls, " is below 0");

  float dqmax = 0, qdamp = 0;
  read_free("CNTL", c.nitloc, c.wtsp, c.eigtol, c.rmscut, c.zmin, c.dxmax, c.rderr, c.ercof);
  read_free("CNTL", c.hitct, c.dvpmx, c.dvpvsmx, c.idmp, c.damp(1), c.damp(2), c.damp(3), c.stepint);
  read_free("CNTL", c.ires, c.i3d, c.nitmax, c.snrmct, c.nit1d, c.rmsterm, c.nfixit);
  read_free("CNTL", c.dwnear, c.delt2, c.rwfull, c.rwlow, c.rwzero);
  read_free("CNTL", c.ndip, c.iskip, c.scale1, c.scale2);
  read_free("CNTL", c.xfac, c.tlim, c.nitpb(1), c.nitpb(2));
  read_free("CNTL", c.iusep, c.iuses, c.invdel);
  read_free("CNTL", c.iuseq, dqmax, qdamp);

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
