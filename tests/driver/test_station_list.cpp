// Station list reader: echo, sign letters, implied decimals, count rules, "newstns.txt".
#include <cstdio>
#include <string>
#include <vector>

#include "driver/input.h"
#include "input_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// A station record in the file's columns.
std::string station(const char* name, int latd, char ns, const char* latm, int lond, char ew, const char* lonm,
                    const char* elev, const char* pdl, const char* spdl, int fix) {
  char b[64];
  std::snprintf(b, sizeof b, "  %-4s%2d%c%5s%4d%c%5s%5s%5s%5s %1d", name, latd, ns, latm, lond, ew, lonm, elev, pdl,
                spdl, fix);
  return b;
}

const Lines FRAME_AT_ZERO = {"",
                             "  origin :  latitude   longitude   rotation",
                             "              0  0.00     0  0.00      0.00",
                             "     short distance conversion factors",
                             "          one min lat   1.8429 km",
                             "          one min lon   1.8553 km",
                             "",
                             "   station   latitude   longitude   elev     x      y      z   pdl s-pdl nfixst"};

class StationList : public InputTest {
 protected:
  void run(const std::string& stns) {
    wd.put("stns", stns);
    open_file("output.txt");
    open_file("stns");
    INPUT2();
  }
};

TEST_F(StationList, EchoesEveryStationWithLettersDelaysAndTheCountNote) {
  CONTRL.kout2 = 0;
  run("0 0.0 0 0.0 0.0 0\n2\n" + station("ABCD", 0, 'S', "30.00", 0, ' ', "10.00", " 1250", "  125", " 0.10", 1) +
      "\n" + station("EF", 0, ' ', "  0.0", 0, 'e', " 1000", "     ", " -0.5", "     ", 0) + "\n" +
      station("ZERO", 0, 'N', "     ", 0, 'W', "     ", " -200", "     ", "     ", 0) + "\n");
  Lines want = FRAME_AT_ZERO;
  for (const char* l : {"    1   ABCD   0S30.00     0W10.00   1250   18.55 -55.29  -1.25 1.25 0.10  1",
                        "    2   EF     0N 0.00     0E10.00      0  -18.55   0.00   0.00-0.50 0.00  0",
                        "    3   ZERO   0N 0.00     0W 0.00   -200    0.00   0.00   0.20 0.00 0.00  0",
                        "*************************************",
                        "Number station read in    3 NOT EQUAL Number of stations specified    2",
                        " Continue with     3", "*************************************"})
    want.push_back(l);
  EXPECT_EQ(lines("output.txt"), want);
  EXPECT_EQ(CONTRL.nsta, 3);
  EXPECT_EQ(OBSERV.stlatd(1), 0);
  EXPECT_FLOAT_EQ(OBSERV.stlatm(1), -30.0f);
  EXPECT_FLOAT_EQ(OBSERV.stlonm(2), -10.0f);  // lower-case "e" is east
  EXPECT_FLOAT_EQ(OBSERV.pdl(1), 1.25f);      // implied decimals
  EXPECT_FLOAT_EQ(OBSERV.stxyz(3, 1), -1.25f);
  EXPECT_EQ(OBSERV.stxyz(3, 2), 0.0f);  // blank elevation
  EXPECT_EQ(OBSERV.nfixst(1), 1);
  EXPECT_FALSE(wd.exists("newstns.txt"));
}

TEST_F(StationList, ShortPrintoutShowsFirstAndLastStationOnly) {
  CONTRL.kout2 = 4;
  std::string s = "0 0.0 0 0.0 0.0 0\n3\n";
  for (const char* n : {"AAA1", "AAA2", "AAA3"}) s += station(n, 0, 'N', "     ", 0, 'W', "     ", "     ", "     ", "     ", 0) + "\n";
  run(s);
  const Lines out = lines("output.txt");
  EXPECT_EQ(slice(out, FRAME_AT_ZERO.size()),
            (Lines{"    1   AAA1   0N 0.00     0W 0.00      0    0.00   0.00   0.00 0.00 0.00  0",
                   "  number of stations read in Input2 =    3 (print 1st and last only)",
                   "    3   AAA3   0N 0.00     0W 0.00      0    0.00   0.00   0.00 0.00 0.00  0"}));
}

TEST_F(StationList, NoStationRecordsEchoesNoLastStation) {
  CONTRL.kout2 = 4;
  run("0 0.0 0 0.0 0.0 0\n0\n");
  EXPECT_EQ(slice(lines("output.txt"), FRAME_AT_ZERO.size()),
            (Lines{"  number of stations read in Input2 =    0 (print 1st and last only)"}));
  EXPECT_EQ(CONTRL.nsta, 0);
}

TEST_F(StationList, OriginLineGoesToNewstnsWhenDelaysAreInvertedAndEchoShowsItAsRead) {
  CONTRL.invdel = 1;
  CONTRL.kout = 2;
  run("-33 30.0 -122 15.5 12.5 1\n1\n" + station("ABCD", 33, 's', "30.00", 122, 'E', "15.50", "     ", "     ", "     ", 0) + "\n");
  EXPECT_EQ(lines("newstns.txt"), (Lines{"-33 30.00-122 15.50   12.50  1"}));
  const Lines out = lines("output.txt");
  ASSERT_GE(out.size(), 3u);
  EXPECT_EQ(out[2], "            -33 30.00  -122 15.50     12.50");
  EXPECT_FLOAT_EQ(SHORTD.olat, -2010.0f);
  // The station at the origin (both parts negated by its letters) sits at x = y = 0.
  EXPECT_NEAR(OBSERV.stxyz(1, 1), 0.0f, 1e-4);
  EXPECT_NEAR(OBSERV.stxyz(2, 1), 0.0f, 1e-4);
  EXPECT_EQ(SHORTD.azflip, 1);
}

TEST_F(StationList, TooManyStationsStop) {
  const std::string rec = station("AAAA", 0, 'N', "     ", 0, 'W', "     ", "     ", "     ", "     ", 0) + "\n";
  // Announced above the capacity: stop before any station is read.
  EXPECT_EQ(status_of([&] { run("0 0.0 0 0.0 0.0 0\n201\n" + rec); }), STATUS_STOPPED);
  Lines out = lines("output.txt");
  EXPECT_EQ(out.back(), "0Too many stations for input arrays.");
  EXPECT_EQ(CONTRL.nsta, 201);
  EXPECT_EQ(OBSERV.stn(1), Text4{});

  // Announced within it, but more records than the table holds: the same stop at record 201.
  reset();
  std::string many = "0 0.0 0 0.0 0.0 0\n200\n";
  for (int i = 0; i < 201; ++i) many += rec;
  CONTRL.kout2 = 4;
  EXPECT_EQ(status_of([&] { run(many); }), STATUS_STOPPED);
  out = lines("output.txt");
  EXPECT_EQ(out.back(), "0Too many stations for input arrays.");
  EXPECT_EQ(OBSERV.stn(200), (Text4{{'A', 'A', 'A', 'A'}}));
}

TEST_F(StationList, LetterInANumericFieldEndsTheRunWithAFileError) {
  testing::internal::CaptureStderr();
  const int st = status_of([&] {
    run("0 0.0 0 0.0 0.0 0\n1\n" + station("ABCD", 0, 'N', "3x.00", 0, 'W', "     ", "     ", "     ", "     ", 0) + "\n");
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(st, 1);
  EXPECT_NE(err.find("\"stns\""), std::string::npos) << err;
  EXPECT_NE(err.find("station record 1"), std::string::npos) << err;
}

}  // namespace
