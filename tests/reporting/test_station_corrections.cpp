// Observation tally and final station corrections: table lines, which terms are listed,
// the scaled standard errors, and "newstns.txt" read back.
#include <string>
#include <vector>

#include "driver/input.h"
#include "report_fixture.h"
#include "reporting/station_corrections.h"

namespace {

using Lines = std::vector<std::string>;

class Tally : public ReportTest {};

TEST_F(Tally, TenStationsToALine) {
  CONTRL.nsta = 23;
  for (int i = 1; i <= 23; ++i) {
    OBSERV.stn(i).set(("S" + std::to_string(100 + i)).c_str());
    NRDSTA.nrd(i, 1) = i;
    NRDSTA.nrd(i, 2) = 100 + i;
  }
  observation_tally();
  const Lines l = lines("output.txt");
  ASSERT_EQ(l.size(), 10u);
  EXPECT_EQ(l[2], "               TALLY OF OBSERVATIONS");
  std::string head = " ", sub, bar;
  for (int k = 0; k < 10; ++k) {
    head += "station obs  ";
    sub += "       P  S-P";
    bar += " ==== === ===";
  }
  EXPECT_EQ(l[4], head);
  EXPECT_EQ(l[5], sub);
  EXPECT_EQ(l[6], bar);
  EXPECT_EQ(l[7].substr(0, 26), " S101   1 101 S102   2 102");
  EXPECT_EQ(l[8].substr(0, 13), " S111  11 111");
  EXPECT_EQ(l[9].substr(0, 39), " S121  21 121 S122  22 122 S123  23 123");
}

// Four stations: a fixed one, one whose P term was not hit but whose S-P term was, one with
// a P term only (outside the last solution), one with both terms.
class StationCorrections : public ReportTest {
 protected:
  void station(int i, const char* name, int latd, float latm, int lond, float lonm, int elev, float pdl, float spdl,
               int fix) {
    OBSERV_t& o = OBSERV;
    o.stn(i).set(name);
    o.stlatd(i) = latd;
    o.stlatm(i) = latm;
    o.stlond(i) = lond;
    o.stlonm(i) = lonm;
    o.stxyz(1, i) = 1.5f * i;
    o.stxyz(2, i) = -2.25f * i;
    o.stxyz(3, i) = float(-(double(elev) * 0.001f));  // as the station reader stores it
    o.pdl(i) = pdl;
    o.spdl(i) = spdl;
    o.nfixst(i) = fix;
  }
  void term(int p, float hit, int khit, float sterr, float resol, int ipnode, int jsol) {
    MODINV.hit(p) = hit;
    MODINV.khit(p) = khit;
    RESLTN.sterr(p) = sterr;
    RESLTN.resol(p) = resol;
    MODINV.ipnode(p) = ipnode;
    if (ipnode) SOLUTN.jsol(ipnode) = jsol;
  }
  void SetUp() override {
    ReportTest::SetUp();
    CONTRL_t& c = CONTRL;
    c.nsta = 4;
    c.iuses = 2;
    c.kout = 2;
    MODINV.nparv = 10;
    station(1, "STB1", 36, 5.25f, 120, 12.5f, 1234, 0.0f, 0.0f, 1);
    station(2, "STB2", -12, -30.5f, 0, -15.0f, -50, 0.0f, 0.15f, 0);
    station(3, "STB3", 0, -0.5f, -1, 0.0f, 0, -0.25f, 0.0f, 0);
    station(4, "STB4", 35, 59.99f, 119, 0.01f, 8848, 1.5f, 0.5f, 0);
    const int nrd[4][2] = {{9, 9}, {3, 4}, {6, 0}, {10, 5}};
    for (int i = 1; i <= 4; ++i)
      for (int k = 1; k <= 2; ++k) NRDSTA.nrd(i, k) = nrd[i - 1][k - 1];
    // P terms 11..14, S-P terms 15..18.
    term(12, 0.0f, 2, 0.5f, 0.5f, 5, 1);
    term(13, 12.5f, 3, 0.04f, 0.5f, 6, 0);
    term(14, 20.4f, 7, 0.1f, 0.9f, 7, 3);
    term(16, 7.5f, 3, 0.02f, 0.8f, 8, 4);
    term(17, 3.0f, 0, 0.5f, 0.5f, 9, 5);
    term(18, 2.0f, 1, 0.2f, 0.7f, 10, 6);
    SOLUTN.ssqrw = 3.0f;
    SOLUTN.ssqrwo = 2.0f;
  }
  static Lines header() {
    return {"",
            "",
            " FINAL STATION CORRECTIONS",
            " stn  typ Delay  StErr Resol   nobs  stn  stn grdpt  inv soln",
            std::string(29, ' ') + "nrd hit name num   num arry arry",
            std::string(51, ' ') + "  num  num",
            "   _____________ _____ _____ ___ ___ ____ ____ ____ ____ ____"};
  }
};

TEST_F(StationCorrections, TableAndStationLines) {
  final_station_corrections();
  Lines want = header();
  for (const char* l : {"      S-P  0.150 0.030 0.800   4   8 STB2    2   16    8    4",
                        " STB3 P   -0.250 0.060 0.500   6  13 STB3    3   13    6    0",
                        " STB4 P    1.500 0.150 0.900  10  20 STB4    4   14    7    3",
                        "      S-P  0.500 0.300 0.700   5   2 STB4    4   18   10    6"})
    want.push_back(l);
  EXPECT_EQ(lines("output.txt"), want);
  EXPECT_EQ(masked("newstns.txt"),
            (Lines{"   4" + std::string(24, ' ') + "computed  DATE TIME",
                   "  STB1 36N  5.25 120W 12.50 1234 0.00 0.00  1   1.500  -2.250",
                   "  STB2 12S 30.50   0E 15.00  -50 0.00 0.15  0   3.000  -4.500",
                   "  STB3  0S  0.50   1E  0.00    0-0.25 0.00  0   4.500  -6.750",
                   "  STB4 35N 59.99 119W  0.01 8848 1.50 0.50  0   6.000  -9.000"}));
  // The listed standard errors are kept scaled by the ratio 3/2; the others stay.
  EXPECT_FLOAT_EQ(RESLTN.sterr(13), 0.06f);
  EXPECT_FLOAT_EQ(RESLTN.sterr(16), 0.03f);
  EXPECT_EQ(RESLTN.sterr(12), 0.5f);
  EXPECT_EQ(RESLTN.sterr(17), 0.5f);
}

// No sum saved at an inversion step (the first step stopped on the solution norm): the
// errors are listed as computed, unscaled.
TEST_F(StationCorrections, NoSavedSumLeavesTheErrorsUnscaled) {
  SOLUTN.ssqrwo = 0.0f;
  final_station_corrections();
  const Lines l = lines("output.txt");
  ASSERT_EQ(l.size(), 11u);
  EXPECT_EQ(l[8].substr(0, 28), " STB3 P   -0.250 0.040 0.500");
  EXPECT_EQ(RESLTN.sterr(13), 0.04f);
}

// One velocity set: no S-P line whatever the counts; kout below 2: no "newstns.txt".
TEST_F(StationCorrections, OneSetAndNoStationFile) {
  CONTRL.iuses = 1;
  CONTRL.kout = 1;
  final_station_corrections();
  const Lines l = lines("output.txt");
  ASSERT_EQ(l.size(), 9u);
  EXPECT_EQ(l[7].substr(0, 10), " STB3 P   ");
  EXPECT_EQ(l[8].substr(0, 10), " STB4 P   ");
  EXPECT_FALSE(wd.exists("newstns.txt"));
}

// "stns" read, then written back: the origin line reads as the origin record, and every
// station's name, degrees, minutes, hemisphere and elevation come back exactly.
TEST_F(StationCorrections, NewStationFileKeepsPositionsAndElevations) {
  CONTRL.invdel = 1;
  CONTRL.kout2 = 2;
  const std::string stns =
      "-33 30.0 -70 15.5 0.0 0\n5\n"
      "  SA01 0S30.00   0E 0.01 1234 0.10 0.20 0\n"
      "  SA0133s59.99  70e59.99 -999 0.00 0.00 1\n"
      "  SA0212  0.00   1  0.00    0 0.00 0.00 0\n"
      "  SB0010N 5.25  70E12.50 8848 0.00 0.00 0\n"
      "  SC00 0  0.00   0  0.00   -1 0.00 0.00 0\n";
  wd.put("stns", stns);
  open_file("output.txt");
  INPUT2();
  close_file("stns");
  const OBSERV_t read = OBSERV;
  final_station_corrections();
  close_all_files();
  const Lines l = wd.lines("newstns.txt");
  ASSERT_EQ(l.size(), 7u);
  EXPECT_EQ(l[0], "-33 30.00 -70 15.50    0.00  0");
  wd.put("stns", l[0] + "\n" + l[1] + "\n");
  int latd, lond, flip, n;
  float latm, lonm, rot;
  read_free("stns", latd, latm, lond, lonm, rot, flip);
  read_free("stns", n);
  EXPECT_EQ(latd, -33);
  EXPECT_EQ(latm, 30.0f);
  EXPECT_EQ(lond, -70);
  EXPECT_EQ(lonm, 15.5f);
  EXPECT_EQ(n, 5);
  for (int i = 1; i <= 5; ++i) {
    SCOPED_TRACE(l[i + 1]);
    Text4 name;
    Text<1> ns, ew;
    int sd, wd_, el, fix;
    float sm, wm, pd, spd, x, y;
    ASSERT_EQ(read_buf(l[i + 1], "(2X, A4, I3, A1, F6.2, I4, A1, F6.2, I5, 2F5.2, I3, 2F8.3)", name, sd, ns, sm, wd_,
                       ew, wm, el, pd, spd, fix, x, y),
              RdStat::ok);
    const int sgn_lat = ns.c[0] == 'S' ? -1 : 1, sgn_lon = ew.c[0] == 'E' ? -1 : 1;
    EXPECT_EQ(name, read.stn(i));
    EXPECT_EQ(sgn_lat * sd, read.stlatd(i));
    EXPECT_EQ(sgn_lat * sm, read.stlatm(i));
    EXPECT_EQ(sgn_lon * wd_, read.stlond(i));
    EXPECT_EQ(sgn_lon * wm, read.stlonm(i));
    EXPECT_EQ(float(-(double(el) * 0.001f)), read.stxyz(3, i));
    EXPECT_EQ(fix, read.nfixst(i));
  }
  const int elev[5] = {1234, -999, 0, 8848, -1};
  for (int i = 1; i <= 5; ++i) EXPECT_EQ(std::stoi(l[i + 1].substr(27, 5)), elev[i - 1]);
}

}  // namespace
