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
  // A full record is 41 characters plus the terminator. The %5s fields pad a short or empty string
  // to five blanks but don't cut a longer one, so a text of six characters would push every later
  // field out of its columns.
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
  // INPUT2 takes no arguments: it reads the open "stns" and acts on the CONTRL switches, so a test
  // sets those before calling run(). The text holds the origin, then the station count, then the
  // records.
  void run(const std::string& stns) {
    wd.put("stns", stns);
    open_file("output.txt");
    open_file("stns");
    INPUT2();
  }
};

TEST_F(StationList, EchoesEveryStationWithLettersDelaysAndTheCountNote) {
  CONTRL.kout2 = 0;
  // Blank hemisphere letters count as N and W. " 1000" has no point, so its last two digits are
  // decimals and it reads as 10.00 minutes, while " -0.5" keeps the point it has.
  run("0 0.0 0 0.0 0.0 0\n2\n" + station("ABCD", 0, 'S', "30.00", 0, ' ', "10.00", " 1250", "  125", " 0.10", 1) +
      "\n" + station("EF", 0, ' ', "  0.0", 0, 'e', " 1000", "     ", " -0.5", "     ", 0) + "\n" +
      station("ZERO", 0, 'N', "     ", 0, 'W', "     ", " -200", "     ", "     ", 0) + "\n");
  Lines want = FRAME_AT_ZERO;
  // West is positive x and depth is positive z: 10 minutes west gives 18.55, 10 minutes east
  // -18.55, and an elevation of 1250 m gives z = -1.25 km. The announced count of 2 is only
  // reported as a mismatch; the run goes on with the 3 records read.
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
  // The letter S negates the minutes as well as the degrees; with 0 degrees the sign survives only
  // in the minutes.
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
  // The counts agree here, so no mismatch note follows the last station.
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
  // The minus on the origin's degrees carries over to its minutes: -33 30.0 is -(33 * 60 + 30) =
  // -2010 minutes. The station gives the same point through its letters, s for south and E for
  // east.
  run("-33 30.0 -122 15.5 12.5 1\n1\n" + station("ABCD", 33, 's', "30.00", 122, 'E', "15.50", "     ", "     ", "     ", 0) + "\n");
  EXPECT_EQ(lines("newstns.txt"), (Lines{"-33 30.00-122 15.50   12.50  1"}));
  const Lines out = lines("output.txt");
  ASSERT_GE(out.size(), 3u);
  // The echo leaves out the sixth value of the origin line, which "newstns.txt" does carry.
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
  // An untouched name shows that the announced count is checked before the table is filled.
  EXPECT_EQ(OBSERV.stn(1), Text4{});

  // Announced within it, but more records than the table holds: the same stop at record 201.
  reset();
  std::string many = "0 0.0 0 0.0 0.0 0\n200\n";
  for (int i = 0; i < 201; ++i) many += rec;
  CONTRL.kout2 = 4;
  EXPECT_EQ(status_of([&] { run(many); }), STATUS_STOPPED);
  out = lines("output.txt");
  EXPECT_EQ(out.back(), "0Too many stations for input arrays.");
  // The last slot is filled, so the stop comes from record 201 and not one record early.
  EXPECT_EQ(OBSERV.stn(200), (Text4{{'A', 'A', 'A', 'A'}}));
}

TEST_F(StationList, LetterInANumericFieldEndsTheRunWithAFileError) {
  testing::internal::CaptureStderr();
  const int st = status_of([&] {
    run("0 0.0 0 0.0 0.0 0\n1\n" + station("ABCD", 0, 'N', "3x.00", 0, 'W', "     ", "     ", "     ", "     ", 0) + "\n");
  });
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(st, 1);
  EXPECT_EQ(err, "quelvox14: file \"stns\", line 3: cannot read \"3x.00\" in columns 10-14 under F5.2 as the "
                 "latitude minutes (a real) of station 1\n");
}

// Positions off the globe, an absurd rotation and delays far beyond any local event are
// refused with the line, the field and the range; the bounds themselves pass.
TEST_F(StationList, RefusesPositionsOffTheGlobeRotationsAndDelaysOutOfRange) {
  // A valid record, so that a case built on it fails only for the value it changes.
  const std::string one = station("ABCD", 0, 'N', " 0.00", 0, 'W', " 0.00", "    0", " 0.00", " 0.00", 0);
  struct Case {
    std::string stns;
    const char* reason;
  };
  // Minutes are judged before the combined angle, so 3.4e38 is reported as minutes and not as a
  // latitude. An origin split over two lines is reported at the line holding the bad value.
  // "-1E10" has no point, so the two implied decimals make it -1e+08, whereas "1.E10" stays 1e+10.
  const Case cases[] = {
      {"36 3.4e38 120 0.00 0.0 0\n1\n" + one, "stns line 1: origin latitude minutes = 3.4e+38 is 60 or more in size"},
      {"36 0.00 120 -60 0.0 0\n1\n" + one, "stns line 1: origin longitude minutes = -60 is 60 or more in size"},
      {"-90 0.01 120 0.00 0.0 0\n1\n" + one, "stns line 1: origin latitude = -90.00017 lies beyond 90 degrees"},
      {"36 0.00\n181 0.00 0.0 0\n1\n" + one, "stns line 2: origin longitude = 181 lies beyond 180 degrees"},
      {"36 0.00 120 0.00 400.0 0\n1\n" + one, "stns line 1: rotation = 400 is outside -360 to 360 degrees"},
      {"0 0.0 0 0.0 0.0 0\n2\n" + one + "\n" + station("EFGH", 90, 'S', " 0.01", 0, 'W', " 0.00", "", "", "", 0),
       "stns line 4: latitude (columns 7-14) = -90.00017 lies beyond 90 degrees"},
      {"0 0.0 0 0.0 0.0 0\n1\n" + station("EFGH", 0, 'N', "60.00", 0, 'W', " 0.00", "", "", "", 0),
       "stns line 3: latitude minutes (columns 10-14) = 60 is 60 or more in size"},
      {"0 0.0 0 0.0 0.0 0\n1\n" + station("EFGH", 0, 'N', " 0.00", 200, 'E', " 0.00", "", "", "", 0),
       "stns line 3: longitude (columns 15-24) = -200 lies beyond 180 degrees"},
      {"0 0.0 0 0.0 0.0 0\n1\n" + station("EFGH", 0, 'N', " 0.00", 0, 'W', "1.E10", "", "", "", 0),
       "stns line 3: longitude minutes (columns 20-24) = 1e+10 is 60 or more in size"},
      {"0 0.0 0 0.0 0.0 0\n1\n" + station("EFGH", 0, 'N', " 0.00", 0, 'W', " 0.00", "    0", "1.E30", "", 0),
       "stns line 3: P delay (columns 30-34) = 1e+30 is outside -100000 to 100000 s"},
      {"0 0.0 0 0.0 0.0 0\n1\n" + station("EFGH", 0, 'N', " 0.00", 0, 'W', " 0.00", "    0", "", "-1E10", 0),
       "stns line 3: S-P delay (columns 35-39) = -1e+08 is outside -100000 to 100000 s"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.reason);
    reset();
    EXPECT_EQ(reason_of([&] { run(k.stns + "\n"); }), k.reason);
    const Lines out = lines("output.txt");
    ASSERT_FALSE(out.empty());
    // Besides the reason, the refusal must be the last thing written to "output.txt"; rfind from
    // position 0 tests for the prefix.
    EXPECT_EQ(out.back().rfind(" ******* INPUT ERROR in stns line ", 0), 0u) << out.back();
  }
  reset();
  // Each limit itself is accepted: 90 and 180 degrees, a rotation of -360, delays of 100000 s
  // either way. Minutes must stay below 60, hence 59.99. The trailing blank in "1.E5 " must not
  // count as a zero, which would make it 1.E50 and out of range.
  EXPECT_EQ(status_of([&] {
              run("-90 0.00 -180 0.00 -360.0 0\n2\n" +
                  station("EFGH", 90, 'S', " 0.00", 180, 'E', "     ", "    0", "1.E5 ", "-1.E5", 0) + "\n" +
                  station("IJKL", 0, 'N', "59.99", 179, 'W', "59.99", "", "", "", 0) + "\n");
            }),
            -1);
  EXPECT_EQ(CONTRL.nsta, 2);
}

}  // namespace
