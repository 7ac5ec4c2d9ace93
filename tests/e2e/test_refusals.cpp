// Values outside their sound range, run end to end: each case is the inverting example with
// one value changed, which the program used to accept and turn into a wrong or non-finite
// result. Each is now refused before any result is written: one INPUT ERROR line at the end
// of "output.txt", one "stopped:" line on standard error, exit status 3.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../support/workdir.h"

namespace {

using testing_support::WorkDir;

// The inverting example in a fresh directory, line `line` (1-based) of `file` replaced:
// from column `col` (1-based) on by `text` over its own width, or whole when col is 0.
void put_example(const WorkDir& wd, const std::string& file, std::size_t line, std::size_t col, const std::string& text) {
  const std::filesystem::path src = std::filesystem::path(QV_SOURCE_DIR) / "examples" / "invert";
  for (const auto& e : std::filesystem::directory_iterator(src)) {
    const std::string name = e.path().filename().string();
    std::vector<std::string> lines;
    {
      std::ifstream f(e.path(), std::ios::binary);
      for (std::string l; std::getline(f, l);) lines.push_back(l);
    }
    if (name == file) {
      std::string& l = lines.at(line - 1);
      if (col == 0) l = text;
      else l.replace(col - 1, text.size(), text);
    }
    std::string out;
    for (const auto& l : lines) out += l + "\n";
    wd.put(name, out);
  }
}

struct Refusal {
  const char* what;
  const char* file;
  std::size_t line, col;
  const char* text;
  const char* listing;  // the last line of "output.txt"
  const char* reason;   // the standard-error line, between "stopped: " and " (see output.txt)"
};

const Refusal REFUSALS[] = {
    // Every node moved 0.5 km/s against its solution, the rms rising pass by pass.
    {"negative step limit", "CNTL", 3, 0, "10.0 -0.5 0.1 0 5.0 20.0 5.0 0.5",
     " ******* INPUT ERROR in CNTL line 3: dvpmx =     -0.5000 is not above 0; STOP",
     "CNTL line 3: dvpmx = -0.5 is not above 0"},
    {"negative Vp/Vs step limit", "CNTL", 3, 0, "10.0 0.5 -0.1 0 5.0 20.0 5.0 0.5",
     " ******* INPUT ERROR in CNTL line 3: dvpvsmx =     -0.1000 is not above 0; STOP",
     "CNTL line 3: dvpvsmx = -0.1 is not above 0"},
    // Shot readings counted -1 times: the observation total fell from 72 to 24, NaN rms.
    {"negative shot weight", "CNTL", 1, 0, "20 2 0 -1 3 1 0",
     " ******* INPUT ERROR in CNTL line 1: wtsht =     -1.0000 is outside 0 to 1000; STOP",
     "CNTL line 1: wtsht = -1 is outside 0 to 1000"},
    {"huge shot weight", "CNTL", 1, 0, "20 2 0 9.99e37 3 1 0",
     " ******* INPUT ERROR in CNTL line 1: wtsht =  0.9990E+38 is outside 0 to 1000; STOP",
     "CNTL line 1: wtsht = 9.99e+37 is outside 0 to 1000"},
    {"negative S-P weight", "CNTL", 2, 0, "10 -1 0.01 0.005 -2.0 5.0 0.03 1.0",
     " ******* INPUT ERROR in CNTL line 2: wtsp =     -1.0000 is outside 0 to 1000; STOP",
     "CNTL line 2: wtsp = -1 is outside 0 to 1000"},
    // Every residual weight negative: every located event deleted.
    {"residual limits out of order", "CNTL", 5, 0, "50.0 100.0 1.2 1.0 1.5",
     " ******* INPUT ERROR in CNTL line 5: rwlow =      1.0000 is below rwfull; STOP",
     "CNTL line 5: rwlow = 1 is below rwfull"},
    // A cell left unmapped: a point near it interpolated to -115 km/s.
    {"nodes closer than bld", "MOD", 2, 0, "-300.0 -1e-6 0.0 15.0 300.0",
     " ******* INPUT ERROR in MOD line 2: xgrid(2) = -0.1000E-05 and xgrid(3) =  0.0000E+00 are closer than bld = 1.0 "
     "km; STOP",
     "MOD line 2: xgrid(2) and xgrid(3) are closer than bld"},
    // The frame's km per minute 0: every final latitude and longitude NaN or Inf.
    {"origin minutes off the globe", "stns", 1, 0, "36 3.4e38 120 0.00 0.0 0",
     " ******* INPUT ERROR in stns line 1: origin latitude minutes =  0.3400E+39 is 60 or more in size; STOP",
     "stns line 1: origin latitude minutes = 3.4e+38 is 60 or more in size"},
    {"rotation beyond a turn", "stns", 1, 0, "36 0.00 120 0.00 400.0 0",
     " ******* INPUT ERROR in stns line 1: rotation =    400.0000 is outside -360 to 360 degrees; STOP",
     "stns line 1: rotation = 400 is outside -360 to 360 degrees"},
    {"station latitude beyond the pole", "stns", 3, 7, "91",
     " ******* INPUT ERROR in stns line 3: latitude (columns 7-14) =     91.0000 lies beyond 90 degrees; STOP",
     "stns line 3: latitude (columns 7-14) = 91 lies beyond 90 degrees"},
    // Weight 0 for the reading, but every pass printed "total rms = Inf".
    {"station delay beyond any event", "stns", 3, 30, "1.E30",
     " ******* INPUT ERROR in stns line 3: P delay (columns 30-34) =  0.1000E+31 is outside -100000 to 100000 s; STOP",
     "stns line 3: P delay (columns 30-34) = 1e+30 is outside -100000 to 100000 s"},
    {"reading time beyond any event", "EQKS", 2, 9, " 1.E20",
     " ******* INPUT ERROR in EQKS line 2: time of reading 1 (columns 9-14) =  0.1000E+21 is outside -100000 to 100000 "
     "s; STOP",
     "EQKS line 2: time of reading 1 (columns 9-14) = 1e+20 is outside -100000 to 100000 s"},
    {"event longitude minutes", "EQKS", 1, 32, "60.00",
     " ******* INPUT ERROR in EQKS line 1: longitude minutes (columns 32-36) =     60.0000 is 60 or more in size; STOP",
     "EQKS line 1: longitude minutes (columns 32-36) = 60 is 60 or more in size"},
};

TEST(Refusals, ValuesOutsideTheirRangeStopTheRunBeforeAnyResult) {
  for (const Refusal& r : REFUSALS) {
    SCOPED_TRACE(r.what);
    for (const char* exe : {QV_EXE, QV_EXE_B}) {
      WorkDir wd;
      put_example(wd, r.file, r.line, r.col, r.text);
      ASSERT_EQ(wd.run(exe), 3) << wd.get(".stderr");
      EXPECT_EQ(wd.get(".stderr"), std::string("quelvox14: stopped: ") + r.reason + " (see output.txt)\n");
      const auto out = wd.lines("output.txt");
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(out.back(), r.listing);
      for (const char* f : {"f24.txt", "f28.txt", "finalqvxout.txt", "hypo71list.txt", "velomod.out"})
        EXPECT_EQ(wd.get(f), "") << f;  // not written (the listing of events may be opened empty)
    }
  }
}

}  // namespace
