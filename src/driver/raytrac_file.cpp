#include "driver/input.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

// Read the ray-shooting control file "RAYTRAC" and echo it to the listing.
void INPUT5() {
  HETER2_t& he = HETER2;
  RAYDE_t& rd = RAYDE;
  RTBLD_t& rt = RTBLD;
  open_file("RAYTRAC", true);
  {
    ReadNames rn("record 1 (iheter epsob epsca ides ampr iterrai)", {"iheter", "epsob", "epsca", "ides", "ampr", "iterrai"});
    read_free("RAYTRAC", he.iheter, he.epsob, he.epsca, rd.ides, rd.ampr, rd.iterrai);
  }
  {
    ReadNames rn("record 2 (dxrt dyrt dzrt)", {"dxrt", "dyrt", "dzrt"});
    read_free("RAYTRAC", rt.dxrt, rt.dyrt, rt.dzrt);
  }
  write("output.txt", "(//)");
  write_free("output.txt", " Control parameters for paraxial raytracing");
  write_free("output.txt", "   read from file RAYTRAC:");
  write("output.txt", "(/)");
  write_free("output.txt", "iheter, epsob, epsca, ides, ampr, iterrai");
  write_free("output.txt", he.iheter, he.epsob, he.epsca, rd.ides, rd.ampr, rd.iterrai);
  // The angle histories of a search hold 50 shots, and a limit below 1 would accept any
  // first shot.
  if (he.iheter < 1 || he.iheter > 50) {
    write_free("output.txt", "RAYTRAC record 1: iheter must lie in 1..50, read", he.iheter);
    close_file("RAYTRAC");
    STOP("RAYTRAC: iheter outside 1..50");
  }
  // A zero step never moves the ray: a source on the station plane would halve it forever.
  if (!(rd.ampr > 0.0f)) {
    write_free("output.txt", "RAYTRAC record 1: ampr must be above 0");
    close_file("RAYTRAC");
    STOP("RAYTRAC: ampr not above 0");
  }
  he.iheter1 = he.iheter;
  if (he.iheter == 13 || he.iheter == 23) {
    he.iheter1 = 3;
    write_free("output.txt", "iheter1 = 3: calculate synthetic data in this run");
  }
  write_free("output.txt", "dxrt, dyrt, dzrt ");
  write_free("output.txt", rt.dxrt, rt.dyrt, rt.dzrt);
  // The node counts of the shooting grid divide by the spacings.
  if (!(rt.dxrt > 0.0f && rt.dyrt > 0.0f && rt.dzrt > 0.0f)) {
    write_free("output.txt", "RAYTRAC record 2: dxrt, dyrt, dzrt must be above 0");
    close_file("RAYTRAC");
    STOP("RAYTRAC: dxrt, dyrt, dzrt not above 0");
  }
  close_file("RAYTRAC");
}
