// The program: one batch run in the working directory, no arguments.
#include <sys/stat.h>

#include <cstdio>

#include "driver/driver.h"

namespace {

constexpr const char* USAGE =
    "usage: quelvox14   (no arguments)\n"
    "\n"
    "Local-earthquake tomography: relocates earthquakes, blasts and shots from P and S-P\n"
    "times and inverts for a 3-D velocity model (Vp and Vp/Vs, or Qp) with station delays.\n"
    "Run it in a working directory that holds its input files under fixed names:\n"
    "  CNTL                control parameters (always)\n"
    "  stns                station list (always)\n"
    "  MOD                 starting velocity model (always)\n"
    "  EQKS, BLAS, SHOT    earthquakes, blasts, shots (for the counts CNTL announces)\n"
    "  RAYTRAC             ray-shooting control (when i3d is 4)\n"
    "It writes its listing (output.txt) and result files into the same directory.\n";

}  // namespace

int main(int argc, char**) {
  if (argc > 1) {
    std::fputs(USAGE, stderr);
    return 2;
  }
  // Without a control file there is no run; say so before any file is created.
  struct stat st;
  if (stat("CNTL", &st) != 0) {
    std::fputs("quelvox14: file \"CNTL\": missing: no control file in this directory, nothing done\n", stderr);
    return 1;
  }
  return run_program();
}
