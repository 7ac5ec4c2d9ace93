// The program: one batch run in the working directory; it takes no arguments but -h or --help.
#include <sys/stat.h>

#include <cstdio>
#include <cstring>

#include "driver/driver.h"

namespace {

constexpr const char* USAGE =
    "usage: quelvox14   (no arguments; -h or --help prints this text)\n"
    "\n"
    "Local-earthquake tomography: relocates earthquakes, blasts and shots from P and S-P\n"
    "times and inverts for a 3-D velocity model (Vp and Vp/Vs, or Qp) with station delays.\n"
    "Run it in a working directory that holds its input files under fixed names:\n"
    "  CNTL                control parameters (always)\n"
    "  stns                station list (always)\n"
    "  MOD                 starting velocity model (always)\n"
    "  EQKS, BLAS, SHOT    earthquakes, blasts, shots (for the counts CNTL announces)\n"
    "  RAYTRAC             ray-shooting control (when i3d is 4)\n"
    "It writes its listing (output.txt) and result files into the same directory.\n"
    "\n"
    "README.md describes the run, its result files and its exit statuses;\n"
    "docs/input-files.md describes every record of the input files.\n";

}  // namespace

int main(int argc, char** argv) {
  // Asked for: the usage text on standard output. Any other argument is a mistake.
  if (argc == 2 && (std::strcmp(argv[1], "-h") == 0 || std::strcmp(argv[1], "--help") == 0)) {
    std::fputs(USAGE, stdout);
    return 0;
  }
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
