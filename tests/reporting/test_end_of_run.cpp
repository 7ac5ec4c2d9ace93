// End-of-run fit summary and final locations: exact lines, origin-time normalisation,
// hemisphere letters, which location file each event goes to, and the event-file round trip.
#include <string>
#include <vector>

#include "driver/input.h"
#include "model/frame.h"
#include "report_fixture.h"
#include "reporting/end_of_run.h"

namespace {

using Lines = std::vector<std::string>;
const std::string B53(53, ' ');

class FitSummary : public ReportTest {
 protected:
  void SetUp() override {
    ReportTest::SetUp();
    CONTRL_t& c = CONTRL;
    SOLUTN.ssqr = 12.5f;
    c.nobtot = 100;
    c.npobs = 70;
    c.nsobs = 30;
    c.neqob = 80;
    c.nexob = 20;
    c.wtsht = 1.0f;
    c.nwrt = 90;
    c.nswrt = 10;
    SOLUTN.ssqrw = 2.25f;
    c.wnobt = 9.0f;
  }
  static Lines counts() {
    return {"",
            " sum of squared residuals =    12.500; total number of observations =   100, P obs =    70, S obs =    30",
            B53 + "earthquake obs.=    80, explosion obs.=    20 (wtsht= 1.00)",
            "                    with non-zero wt:                           nwrt=    90,          nswrt=    10"};
  }
  static Lines title() {
    return {"", "", "               FINAL LOCATIONS", "",
            "     YRMODY HRMN  SEC  LATITUDE LONGITUDE  DEPTH    MAG  NO RMSRES     x      y      z"};
  }
  static Lines join(Lines a, const Lines& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
  }
};

TEST_F(FitSummary, CountsRmsLinesAndTitle) {
  fit_summary();
  const Lines rms = {" rms residual = 0.35355", "",
                     " weighted sum of squared residuals =     2.250; weighted total number of obs =     9.000; "
                     "weighted rms res =    0.50000"};
  EXPECT_EQ(lines("output.txt"), join(join(counts(), rms), title()));
}

// Nothing counted: the rms quotients print 0 instead of dividing by zero.
TEST_F(FitSummary, EmptyDataSetPrintsZeroRms) {
  CONTRL.nobtot = 0;
  CONTRL.wnobt = 0.0f;
  fit_summary();
  const Lines l = lines("output.txt");
  ASSERT_EQ(l.size(), 12u);
  EXPECT_EQ(l[4], " rms residual = 0.00000");
  EXPECT_EQ(l[6].substr(l[6].size() - 31), "; weighted rms res =    0.00000");
}

TEST_F(FitSummary, SyntheticRunLeavesOutTheRmsLines) {
  CONTRL.nitmax = -1;
  fit_summary();
  EXPECT_EQ(lines("output.txt"), join(counts(), title()));
}

// Events placed so that LATLON of the frame above gives chosen degrees and minutes.
class FinalLocations : public ReportTest {
 protected:
  // Slot ne at x, y with origin minute and seconds and one P and one S-P reading.
  void event(int ne, float x, float y, int min, float sec, float rms) {
    EVENTS_t& e = EVENTS;
    e.evdate(ne).set("9901");
    std::memcpy(&e.evday(ne), "15  ", 4);
    std::memcpy(&e.evhr(ne), "10  ", 4);
    e.evmin(ne) = min;
    e.evsec(ne) = sec;
    e.evxyz(1, ne) = x;
    e.evxyz(2, ne) = y;
    e.evxyz(3, ne) = 10.0f;
    e.evmag(ne) = 2.5f;
    e.evrmsw(ne) = rms;
    e.kobs(ne) = 2;
    OBSERV.iobsta(1, ne) = 1;
    OBSERV.iphs(1, ne) = 0;
    OBSERV.tobs(1, ne) = float(double(sec) + 3.5);
    OBSRMK.obrmk(1, ne).set("IP 0");
    OBSERV.iobsta(2, ne) = 2;
    OBSERV.iphs(2, ne) = 1;
    OBSERV.tobs(2, ne) = 2.25f;
    OBSRMK.obrmk(2, ne).set(" S 1");
  }
  void counts(int neqs, int nbls, int nsht) {
    CONTRL.neqs = neqs;
    CONTRL.nbls = nbls;
    CONTRL.nsht = nsht;
    CONTRL.nevtot = neqs + nbls + nsht;
  }
  void SetUp() override {
    ReportTest::SetUp();
    CONTRL.nsta = 2;
    OBSERV.stn(1).set("STA1");
    OBSERV.stn(2).set("STA2");
    // 0 S 15.00 at minute -1, 59.70 s; 12 S 30.00 at minute 60, 0.25 s; 1 E 30.00;
    // a shot at the origin.
    event(1, 0.0f, -15.0f, 0, -0.30f, 0.12f);
    event(2, 0.0f, -750.0f, 59, 60.25f, 0.2f);
    event(3, -90.0f, 0.0f, 5, 12.5f, 0.3f);
    event(4, 0.0f, 0.0f, 7, 1.0f, 0.4f);
    CONTRL.kout = 2;
  }
};

TEST_F(FinalLocations, LinesNormaliseTheOriginAndCarryHemisphereLetters) {
  counts(2, 1, 1);
  final_locations();
  const Lines out = lines("output.txt");
  ASSERT_EQ(out.size(), 5u);
  EXPECT_EQ(out[0], "   1 990115 10-1 59.70  0S 15.00   0W  0.00  10.00   2.50   2  0.12   0.00 -15.00  10.00");
  EXPECT_EQ(out[1], "   2 990115 1060  0.25 12S 30.00   0W  0.00  10.00   2.50   2  0.20   0.00-750.00  10.00");
  EXPECT_EQ(out[2], "   3 990115 10 5 12.50  0N  0.00   1E 30.00  10.00   2.50   2  0.30 -90.00   0.00  10.00");
  EXPECT_EQ(out[3], "   4 990115 10 7  1.00  0N  0.00   0W  0.00  10.00   2.50   2  0.40   0.00   0.00  10.00");
  EXPECT_EQ(out[4], "RMSALL:  0.255000");

  EXPECT_EQ(masked("finalqvxout.txt"),
            (Lines{"    2" + std::string(75, ' ') + "computed  DATE TIME",
                   "990115 10-1 59.70  0S15.00   0W 0.00  10.00   2.50  2          0.12",
                   "990115 1060  0.25 12S30.00   0W 0.00  10.00   2.50  2          0.20",
                   "990115 10 5 12.50  0N 0.00   1E30.00  10.00   2.50  2          0.30",
                   "990115 10 7  1.00  0N 0.00   0W 0.00  10.00   2.50  2          0.40"}));
  // Earthquakes to "f24.txt", slot 1 with the stamp; the blast to "f28.txt"; no shot.
  EXPECT_EQ(masked("f24.txt"), (Lines{"990115 10-1 59.70  0S15.00   0W 0.00  10.00   2.50          computed  DATE TIME",
                                      "STA1IP 0  3.50STA2 S 1  2.25", "0   ",
                                      "990115 1060  0.25 12S30.00   0W 0.00  10.00   2.50",
                                      "STA1IP 0  3.50STA2 S 1  2.25", "0   "}));
  EXPECT_EQ(lines("f28.txt"),
            (Lines{"990115 10 5 12.50  0N 0.00   1E30.00  10.00   2.50", "STA1IP 0  3.50STA2 S 1  2.25", "0   "}));
  // A9 writes the first nine characters of the date.
  EXPECT_TRUE(std::regex_search(lines("f24.txt")[0], std::regex(R"(computed  \d\d-[A-Z][a-z][a-z]-\d\d \d\d:)")));
}

// Which files kout selects: 0 none, 1 the short file, 2 all three.
TEST_F(FinalLocations, KoutSelectsTheFiles) {
  counts(2, 1, 1);
  for (int kout : {0, 1, 2}) {
    CONTRL.kout = kout;
    for (const char* f : {"f24.txt", "f28.txt", "finalqvxout.txt"}) std::remove(f);
    final_locations();
    close_all_files();
    EXPECT_EQ(wd.exists("finalqvxout.txt"), kout >= 1) << kout;
    EXPECT_EQ(wd.exists("f24.txt"), kout >= 2) << kout;
    EXPECT_EQ(wd.exists("f28.txt"), kout >= 2) << kout;
  }
}

// Earthquakes handled as blasts: every event goes to "f28.txt", slot 1 with the stamp;
// "f24.txt" is opened and stays empty, and the short file counts no earthquake.
TEST_F(FinalLocations, HeldHypocentresAllGoToTheBlastFile) {
  counts(0, 3, 1);
  final_locations();
  EXPECT_EQ(masked("f28.txt")[0], "990115 10-1 59.70  0S15.00   0W 0.00  10.00   2.50          computed  DATE TIME");
  EXPECT_EQ(lines("f28.txt").size(), 9u);
  EXPECT_TRUE(wd.exists("f24.txt"));
  EXPECT_EQ(wd.get("f24.txt"), "");
  EXPECT_EQ(lines("finalqvxout.txt")[0].substr(0, 5), "    0");
}

// No blasts: "f28.txt" is opened with the first earthquake written and stays empty.
TEST_F(FinalLocations, NoBlastsStillCreatesAnEmptyBlastFile) {
  counts(3, 0, 1);
  final_locations();
  close_all_files();
  EXPECT_TRUE(wd.exists("f28.txt"));
  EXPECT_EQ(wd.get("f28.txt"), "");
  EXPECT_EQ(lines("f24.txt").size(), 9u);
}

// Synthetic-data run: the shot goes to "f28.txt" too. Q run: t* layout and its end record.
TEST_F(FinalLocations, SyntheticRunWritesShotsAndQRunItsOwnLayout) {
  counts(2, 1, 1);
  CONTRL.nitmax = -1;
  CONTRL.iuseq = 1;
  final_locations();
  EXPECT_EQ(lines("f28.txt"), (Lines{"990115 10 5 12.50  0N 0.00   1E30.00  10.00   2.50",
                                     "STA1IP 0    3.5000STA2 S 1    2.2500", "     0",
                                     "990115 10 7  1.00  0N 0.00   0W 0.00  10.00   2.50",
                                     "STA1IP 0    3.5000STA2 S 1    2.2500", "     0"}));
}

// Seven readings: six to a line, the seventh on the next.
TEST_F(FinalLocations, ReadingsSixToALine) {
  counts(1, 0, 0);
  EVENTS.kobs(1) = 7;
  for (int no = 3; no <= 7; ++no) {
    OBSERV.iobsta(no, 1) = 1;
    OBSERV.tobs(no, 1) = float(-0.30 + no);
    OBSRMK.obrmk(no, 1).set("EP 2");
  }
  final_locations();
  const Lines f = lines("f24.txt");
  ASSERT_EQ(f.size(), 4u);
  EXPECT_EQ(f[1], "STA1IP 0  3.50STA2 S 1  2.25STA1EP 2  3.00STA1EP 2  4.00STA1EP 2  5.00STA1EP 2  6.00");
  EXPECT_EQ(f[2], "STA1EP 2  7.00");
}

TEST_F(FinalLocations, NoEventsGiveAZeroMeanRms) {
  counts(0, 0, 0);
  CONTRL.kout = 0;
  final_locations();
  EXPECT_EQ(lines("output.txt"), (Lines{"RMSALL:  0.000000"}));
}

// Origin seconds far beyond any minute are printed as they stand instead of stepping forever.
TEST_F(FinalLocations, AbsurdOriginSecondsEndTheNormalisation) {
  counts(1, 0, 0);
  EVENTS.evsec(1) = 1.0e30f;
  CONTRL.kout = 0;
  final_locations();
  EXPECT_EQ(lines("output.txt")[0].substr(0, 27), "   1 990115 10 0******  0S ");
}

// The location files read back as event files give the same events and readings.
TEST_F(FinalLocations, LocationFilesReadBackAsEventFiles) {
  SETORG(36, 0.0f, 120, 0.0f);
  CONTRL.delt2 = 500.0f;
  CONTRL.iusep = 1;
  CONTRL.iuses = 2;
  CONTRL.kout2 = 2;
  CONTRL.wtsht = 1.0f;
  // Stations and events at whole hundredths of a minute.
  const int sd[2] = {36, 35}, wd_[2] = {120, 119};
  const float sm[2] = {5.25f, 59.5f}, wm[2] = {12.5f, 48.75f};
  for (int i = 1; i <= 2; ++i) {
    OBSERV.stlatd(i) = sd[i - 1];
    OBSERV.stlatm(i) = sm[i - 1];
    OBSERV.stlond(i) = wd_[i - 1];
    OBSERV.stlonm(i) = wm[i - 1];
    DISTO(1, i, OBSERV.stxyz(1, i), OBSERV.stxyz(2, i));
  }
  const int ed[3][2] = {{36, 120}, {35, 119}, {36, 120}};
  const float em[3][2] = {{10.25f, 5.5f}, {50.75f, 55.25f}, {0.5f, 1.0f}};
  for (int ne = 1; ne <= 3; ++ne) {
    EVENTS.evlatd(ne) = ed[ne - 1][0];
    EVENTS.evlatm(ne) = em[ne - 1][0];
    EVENTS.evlond(ne) = ed[ne - 1][1];
    EVENTS.evlonm(ne) = em[ne - 1][1];
    float x, y;
    DISTO(2, ne, x, y);
    event(ne, x, y, 20 + ne, 10.25f * float(ne), 0.1f);
    EVENTS.kobs(ne) = 4;
    for (int no = 3; no <= 4; ++no) {
      OBSERV.iobsta(no, ne) = no - 2;
      OBSERV.iphs(no, ne) = 0;
      OBSERV.tobs(no, ne) = float(double(EVENTS.evsec(ne)) + 4.75 + no);
      OBSRMK.obrmk(no, ne).set("EP 1");
    }
  }
  counts(2, 1, 0);
  final_locations();
  close_all_files();
  const EVENTS_t before = EVENTS;
  const OBSERV_t obs = OBSERV;
  const OBSRMK_t rmk = OBSRMK;

  wd.put("EQKS", wd.get("f24.txt"));
  wd.put("BLAS", wd.get("f28.txt"));
  EVENTS = EVENTS_t{};
  NTEMP.neqs0 = 2;
  NTEMP.nbls0 = 1;
  NTEMP.neb0 = 3;
  for (int ne = 1; ne <= 3; ++ne) INPUT4(ne, ne <= 2 ? 4 : 8);
  ASSERT_EQ(CONTRL.nevtot, 3);
  for (int ne = 1; ne <= 3; ++ne) {
    SCOPED_TRACE(ne);
    EXPECT_EQ(EVENTS.evdate(ne), before.evdate(ne));
    EXPECT_EQ(std::memcmp(&EVENTS.evday(ne), &before.evday(ne), 2), 0);
    EXPECT_EQ(std::memcmp(&EVENTS.evhr(ne), &before.evhr(ne), 2), 0);
    EXPECT_EQ(EVENTS.evmin(ne), before.evmin(ne));
    EXPECT_EQ(EVENTS.evsec(ne), before.evsec(ne));
    EXPECT_EQ(EVENTS.evlatd(ne), ed[ne - 1][0]);
    EXPECT_EQ(EVENTS.evlatm(ne), em[ne - 1][0]);
    EXPECT_EQ(EVENTS.evlond(ne), ed[ne - 1][1]);
    EXPECT_EQ(EVENTS.evlonm(ne), em[ne - 1][1]);
    EXPECT_NEAR(EVENTS.evxyz(1, ne), before.evxyz(1, ne), 1e-3);
    EXPECT_NEAR(EVENTS.evxyz(2, ne), before.evxyz(2, ne), 1e-3);
    EXPECT_EQ(EVENTS.evxyz(3, ne), before.evxyz(3, ne));
    EXPECT_EQ(EVENTS.evmag(ne), before.evmag(ne));
    ASSERT_EQ(EVENTS.kobs(ne), 4);
    for (int no = 1; no <= 4; ++no) {
      EXPECT_EQ(OBSERV.iobsta(no, ne), obs.iobsta(no, ne));
      EXPECT_EQ(OBSERV.iphs(no, ne), obs.iphs(no, ne));
      EXPECT_EQ(OBSRMK.obrmk(no, ne), rmk.obrmk(no, ne));
      EXPECT_NEAR(OBSERV.tobs(no, ne), obs.tobs(no, ne), 1e-4);
    }
  }
}

}  // namespace
