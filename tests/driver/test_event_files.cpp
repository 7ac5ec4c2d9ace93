// Event reader: reading layouts, weights, drop rules, capacity, discards and file ends.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "driver/input.h"
#include "input_fixture.h"

namespace {

using Lines = std::vector<std::string>;

// Header record of an event at the origin of the frame.
std::string header(const char* date, const char* day, int min, float sec, float depth = 10.0f, const char* tail = "") {
  // The widths are fixed because the reader takes header fields by column: date in 1-4, day in
  // 5-6, hour (12 here) in 8-9, minute in 10-11, seconds in 13-17, latitude in 18-26, longitude in
  // 28-36, depth in 37-43. Changing one width shifts every field after it.
  char b[128];
  std::snprintf(b, sizeof b, "%-4s%-2s 12%2d %5.2f  0N 0.00   0W 0.00%7.2f   2.50%s", date, day, min, sec, depth, tail);
  return b;
}
// One group of the 14-column layout: station, remark, time.
std::string g14(const char* sta, const char* rmk, float t) {
  // 4 + 4 + 6 = 14 columns, so in a record of such groups the second starts at column 15 and its
  // time lies in columns 23-28, the numbers that the error messages below quote.
  char b[32];
  std::snprintf(b, sizeof b, "%-4s%-4s%6.2f", sta, rmk, t);
  return b;
}
std::string g15(const char* sta, const char* rmk, float t) {
  // One column wider than g14, all of it in the time field, which leaves room for four decimals.
  char b[32];
  std::snprintf(b, sizeof b, "%-4s%-4s%7.4f", sta, rmk, t);
  return b;
}
std::string g12(const char* sta, char phase, int code, float t) {
  // 4 + 1 + 1 + 6 = 12 columns. This layout has a phase letter and a weight code instead of a
  // four-character remark.
  char b[32];
  std::snprintf(b, sizeof b, "%-4s%c%1d%6.2f", sta, phase, code, t);
  return b;
}
// A reading record of four P readings of weight code 0 at the first four stations.
std::string four_p() {
  // 56 columns and a newline; a test that appends further groups to the record first cuts the
  // newline off with substr(0, 56).
  return g14("STA1", "IP 0", 1.0f) + g14("STA2", "IP 0", 2.0f) + g14("STA3", "IP 0", 3.0f) + g14("STA4", "IP 0", 4.0f) + "\n";
}
std::string event(const char* day, int nread) {
  // A whole event: header, one record of readings, and the "0   " record that ends it. The
  // readings go to STA1, STA2 and so on, so nread must stay at 5 or below to name stations the
  // fixture knows. With nread 0 the reading record is a blank line.
  std::string s = header("9601", day, 30, 5.25f) + "\n";
  std::string r;
  for (int i = 0; i < nread; ++i) r += g14(("STA" + std::to_string(i + 1)).c_str(), "IP 0", 1.0f + i);
  return s + r + "\n0   \n";
}

// Written once per run of the reader, ahead of what the first event prints, so tests that read two
// events still find it a single time at the top.
const Lines HEADING = {"", "", " trial event locations:",
                       "     n    origin time     latitude longitude  depth mag     x      y      z    nob np ns"};

// Sets up six stations and the reader's switches, then lets each test announce event counts, write
// an event file and call INPUT4. The order is counts, files, INPUT4: the reader lowers the
// announced counts as it discards events or meets the end of a file.
class EventFiles : public InputTest {
 protected:
  // Tests with several cases call this again by hand after reset(), which clears the shared
  // records. Anything a case changes, such as kout2 or iusep, has to be set after this call or it
  // is overwritten.
  void SetUp() override {
    InputTest::SetUp();
    SHORTD.kmlat = 1.8429f;
    SHORTD.kmlon = 1.8553f;
    CONTRL.nsta = 6;
    const char* names[] = {"STA1", "STA2", "STA3", "STA4", "STA5", "FAR "};
    // FAR lies exactly at the distance limit delt2 = 50 and its readings are dropped, so the limit
    // itself is already too far. STA5 at 30 is kept.
    const float xy[][2] = {{0, 0}, {10, 0}, {0, 10}, {-10, 0}, {0, -30}, {50, 0}};
    for (int i = 1; i <= 6; ++i) {
      // The station records count from 1 and these arrays from 0, hence i - 1.
      OBSERV.stn(i).set(names[i - 1]);
      OBSERV.stxyz(1, i) = xy[i - 1][0];
      OBSERV.stxyz(2, i) = xy[i - 1][1];
    }
    CONTRL.delt2 = 50.0f;
    CONTRL.iusep = 1;
    CONTRL.iuses = 2;
    CONTRL.kout2 = 2;
    CONTRL.wtsht = 1.0f;
  }
  // Counts as the driver sets them before pass 0.
  void counts(int neqs, int nbls, int nsht) {
    // The values ending in 0 are second copies that the reader lowers along with the working
    // counts. neb0 covers earthquakes and blasts but not shots.
    CONTRL.neqs = NTEMP.neqs0 = neqs;
    CONTRL.nbls = NTEMP.nbls0 = nbls;
    CONTRL.nsht = nsht;
    NTEMP.neb0 = neqs + nbls;
    CONTRL.nevtot = neqs + nbls + nsht;
  }
  void files(const std::string& eqks, const std::string& name = "EQKS") {
    // The file is written before it is opened, because opening an event file never creates it. A
    // test that needs a second event file puts and opens that one itself, as calling this twice
    // would open the listing again.
    wd.put(name, eqks);
    open_file("output.txt");
    open_file(name);
  }
  // Lines of "output.txt" after the heading.
  Lines body() { return slice(lines("output.txt"), HEADING.size()); }
};

// Each of the three reading records uses another layout, so the layout is chosen per record and
// not per file. Ten readings go in and eight are kept: STA4 with weight code 4 and FAR at the
// distance limit are dropped.
TEST_F(EventFiles, FourLayoutsStoreStationTimePhaseRemarkAndWeight) {
  counts(1, 0, 0);
  files(header("9601", "15", 30, 5.25f) + "\n" +
        g14("STA1", "IP 0", 1.5f) + g14("STA2", "ES 1", 2.0f) + g14("STA3", " P 3", 1.25f) + g14("STA4", "IP 4", 9.0f) +
        "\n" + g15("STA1", "IS 0", 1.2345f) + g15("STA5", "    ", 4.5f) + g15("FAR", "IP 0", 1.0f) + "\n" +
        g12("STA2", 'S', 0, 1.1f) + g12("STA3", 'P', 1, 2.2f) + g12("STA4", ' ', 2, 3.3f) + "\n0   \n");
  INPUT4(1, 4);
  const OBSERV_t& o = OBSERV;
  ASSERT_EQ(EVENTS.kobs(1), 8);
  struct R {
    int sta, phs;
    float t;
    const char* rmk;
    float w;  // before scaling
  };
  // P times gain the origin second, 1.5 + 5.25 = 6.75, while S times stay as read because they are
  // S-P intervals. Weight codes 0, 1, 2 and 3 give 1, 0.5, 0.25 and 0.125. A blank phase counts as
  // P and is stored as " P  ".
  const R want[] = {{1, 0, 6.75f, "IP 0", 1},     {2, 1, 2.0f, "ES 1", 0.5f}, {3, 0, 6.5f, " P 3", 0.125f},
                    {1, 1, 1.2345f, "IS 0", 1},   {5, 0, 9.75f, " P  ", 1},   {2, 1, 1.1f, " S  ", 1},
                    {3, 0, 7.45f, " P  ", 0.5f},  {4, 0, 8.55f, " P  ", 0.25f}};
  // The weights are scaled to add up to the number of readings. Here the sum is 5.375, so a
  // reading of code 0 ends at 1 * 8 / 5.375, about 1.49.
  float sum = 0;
  for (const R& r : want) sum += r.w;
  for (int no = 1; no <= 8; ++no) {
    const R& r = want[no - 1];
    SCOPED_TRACE(no);
    EXPECT_EQ(o.iobsta(no, 1), r.sta);
    EXPECT_EQ(o.iphs(no, 1), r.phs);
    EXPECT_FLOAT_EQ(o.tobs(no, 1), r.t);
    EXPECT_EQ(std::string(OBSRMK.obrmk(no, 1).c, 4), r.rmk);
    EXPECT_FLOAT_EQ(o.obswt(no, 1), r.w * 8 / sum);
  }
  // The distance is horizontal: STA2 is 10 from the origin although the event is 10 deep.
  EXPECT_FLOAT_EQ(HYPINV.delta(2, 1), 10.0f);
  // The second index is 1 for P and 2 for S. STA2 has two S readings, one from the first record
  // and one from the third.
  EXPECT_EQ(NRDSTA.nrd(2, 2), 2);
  EXPECT_EQ(NRDSTA.nrd(1, 1), 1);
  EXPECT_EQ(CONTRL.nobtot, 8);
  EXPECT_EQ(CONTRL.npobs, 5);
  EXPECT_EQ(CONTRL.nsobs, 3);
  EXPECT_EQ(CONTRL.neqob, 8);
  Lines want_out = HEADING;
  want_out.push_back(" **   1 960115 1230  5.25  0N 0.00   0W 0.00  10.00   2.50  0.00  0.00 10.00     8  5  3");
  EXPECT_EQ(lines("output.txt"), want_out);
}

// With iuseq set, a group is 18 columns wide and its value takes the last ten. Weight codes 0, 2
// and 1 add up to 1.75, which gives the second reading 0.25 * 3 / 1.75.
TEST_F(EventFiles, QRunReadsTStarValuesInTheWideLayout) {
  counts(0, 0, 1);
  CONTRL.iuseq = 1;
  CONTRL.iuses = 1;
  CONTRL.wtsht = 2.5f;  // shot readings count 2.5 times, truncated
  char g[3][32];
  std::snprintf(g[0], 32, "%-4s%-4s%10.4f", "STA1", "IP 0", 0.0123);
  std::snprintf(g[1], 32, "%-4s%-4s%10.4f", "STA2", "IP 2", 0.0456);
  std::snprintf(g[2], 32, "%-4s%-4s%10.4f", "STA3", "IP 1", 0.0789);
  files(header("9601", "15", 30, 0) + "\n" + g[0] + g[1] + g[2] + "\n0   \n", "SHOT");
  INPUT4(1, 7);
  ASSERT_EQ(EVENTS.kobs(1), 3);
  EXPECT_FLOAT_EQ(OBSERV.tobs(2, 1), 0.0456f);
  EXPECT_FLOAT_EQ(OBSERV.obswt(2, 1), 0.25f * 3 / 1.75f);
  EXPECT_EQ(OBSERV.iobsta(3, 1), 3);
  // 3 * 2.5 = 7.5 is cut to 7 once, for the event as a whole. Cutting after each reading would
  // give 6.
  EXPECT_EQ(CONTRL.nobtot, 7);
  EXPECT_EQ(CONTRL.nexob, 3);
  EXPECT_EQ(CONTRL.neqob, 0);
}

// The raw weights 1, 0.5, 1, 0.5 add up to 3 for 4 readings, so each is multiplied by 4/3.
TEST_F(EventFiles, EqualNumbersOfCodesZeroAndOneGiveFourThirdsAndTwoThirds) {
  counts(1, 0, 0);
  files(header("9601", "15", 30, 0) + "\n" + g14("STA1", "IP 0", 1) + g14("STA2", "IP 1", 1) + g14("STA3", "IP 0", 1) +
        g14("STA4", "IP 1", 1) + "\n0   \n");
  INPUT4(1, 4);
  for (int no = 1; no <= 4; ++no) EXPECT_FLOAT_EQ(OBSERV.obswt(no, 1), no % 2 ? 4.0f / 3 : 2.0f / 3);
}

TEST_F(EventFiles, LayoutOrderDecidesForARecordThatConvertsInTwo) {
  // A lone 15-column group also converts under the 14-column layout, which is tried first:
  // its time field takes columns 9-14 only and the last digit becomes a station field.
  counts(0, 0, 1);
  // At this level the ignored groups are listed. A 14-column record always yields six groups: the
  // reading, the stray "5", and four blank ones that give the four messages below.
  CONTRL.kout2 = 1;
  files(header("9601", "15", 30, 0) + "\n" + g15("STA1", "IP 0", 1.2345f) + "\n0   \n", "SHOT");
  INPUT4(1, 7);
  EXPECT_EQ(EVENTS.kobs(1), 1);
  EXPECT_FLOAT_EQ(OBSERV.tobs(1, 1), 1.234f);
  EXPECT_EQ(body(), (Lines{" ** WARNING:  Observed station \"5   \" (event 960115 1230  0.00) is not in station "
                           "list--observation ignored **",
                           " Blank-station observation ignored", " Blank-station observation ignored",
                           " Blank-station observation ignored", " Blank-station observation ignored",
                           " **   1 960115 1230  0.00  0N 0.00   0W 0.00  10.00   2.50  0.00  0.00 10.00     1  1  0"}));
}

TEST_F(EventFiles, DropRulesAndTheirMessages) {
  counts(1, 0, 0);
  CONTRL.kout2 = 0;
  CONTRL.iuses = 1;  // no second set: S-P readings are dropped
  // In order: a station not in the list, one at the distance limit, and an S reading that goes
  // without a message, its lower-case letter being accepted. In the second record "0" is not the
  // first station, so it does not end the event but counts as a blank name. With the four empty
  // groups that makes five blank-station messages.
  files(header("9601", "15", 30, 0) + "\n" + g14("XXXX", "IP 0", 1) + g14("FAR", "IP 0", 1) + g14("STA1", "Is 0", 1) +
        g14("STA1", "IP 0", 1) + g14("STA2", "IP 0", 2) + g14("STA3", "IP 0", 3) + "\n" + g14("STA4", "IP 0", 4) +
        g14("0", "IP 0", 4) + "\n0   \n");
  INPUT4(1, 4);
  EXPECT_EQ(EVENTS.kobs(1), 4);
  EXPECT_EQ(body(),
            (Lines{" ** WARNING:  Observed station \"XXXX\" (event 960115 1230  0.00) is not in station "
                   "list--observation ignored **",
                   " **** delta,delt2=          50.00   50.00  FAR  not used for event   1",
                   " Blank-station observation ignored", " Blank-station observation ignored",
                   " Blank-station observation ignored", " Blank-station observation ignored",
                   " Blank-station observation ignored",
                   " **   1 960115 1230  0.00  0N 0.00   0W 0.00  10.00   2.50  0.00  0.00 10.00     4  4  0"}));

  // Without P inversion the P readings go instead; printout level 2 keeps the drops quiet.
  reset();
  SetUp();
  counts(0, 0, 1);
  CONTRL.iusep = 0;
  // STA1 is dropped as a P reading, which leaves STA2 as reading 1 and STA3 as reading 2. The
  // listing then holds just the event's own line.
  files(header("9601", "15", 30, 0) + "\n" + g14("STA1", "Ip 0", 1) + g14("STA2", "ES 0", 2) + g14("STA3", " X 0", 3) +
        "\n0   \n", "SHOT");
  INPUT4(1, 7);
  EXPECT_EQ(EVENTS.kobs(1), 2);
  EXPECT_EQ(OBSERV.iobsta(1, 1), 2);
  EXPECT_EQ(OBSERV.iphs(2, 1), 0);  // any other letter is a P reading and passes
  EXPECT_EQ(body().size(), 1u);
}

// The record has four readings and two empty groups. If a blank group matched the blank seventh
// station, its P count would rise above 0.
TEST_F(EventFiles, BlankStationNameInTheListMatchesNoReading) {
  counts(1, 0, 0);
  CONTRL.nsta = 7;
  OBSERV.stn(7).blank();  // a blank line in the station file
  files(event("15", 4));
  INPUT4(1, 4);
  EXPECT_EQ(EVENTS.kobs(1), 4);
  EXPECT_EQ(NRDSTA.nrd(7, 1), 0);
}

// 20 records of six groups make 120 readings. The first 100 are 16 full records (80 P, 16 S) and
// four P readings more, hence 84 and 16 in the listing. The other 20 must still be read up to the
// end-of-event record, or the second event would start among them.
TEST_F(EventFiles, MoreThan100ReadingsKeepTheFirst100AndTheNextEventReadsCleanly) {
  counts(2, 0, 0);
  CONTRL.i3d = 4;
  std::string f = header("9601", "15", 30, 0) + "\n";
  for (int r = 0; r < 20; ++r) f += four_p().substr(0, 56) + g14("STA5", "IP 0", 5) + g14("STA1", "ES 1", 1) + "\n";
  f += "0   \n" + event("16", 5);
  files(f);
  INPUT4(1, 4);
  INPUT4(2, 4);
  EXPECT_EQ(EVENTS.kobs(1), 100);
  EXPECT_EQ(EVENTS.kobs(2), 5);
  const Lines warn = {"  INPUT ERROR, Too many readings for event:960115 1230", "    CONTINUE with first  100observations"};
  EXPECT_EQ(lines("rkplog.txt"), warn);
  Lines want = warn;
  want.push_back(" **   1 960115 1230  0.00  0N 0.00   0W 0.00  10.00   2.50  0.00  0.00 10.00   100 84 16");
  want.push_back(" **   2 960116 1230  5.25  0N 0.00   0W 0.00  10.00   2.50  0.00  0.00 10.00     5  5  0");
  EXPECT_EQ(body(), want);
  EXPECT_EQ(CONTRL.nobtot, 105);
}

// Blank and "0   " records ahead of a header are skipped, and text after the magnitude is ignored,
// so files carrying a computed-at note can be read again as input.
TEST_F(EventFiles, FinalLocationFilesReadBackWithBlankAndZeroRecordsBetweenEvents) {
  counts(2, 0, 0);
  files("\n0   \n" + header("9601", "15", 30, 5.25f, 8.0f, "   computed 12-Jan-2024 10:00:00") + "\n" + four_p() +
        "0   \n\n0   \n" + header("9601", "16", 31, 1.0f, 8.0f, "   computed 12-Jan-2024 10:00:00") + "\n" + four_p() +
        "0   \n");
  INPUT4(1, 4);
  INPUT4(2, 4);
  EXPECT_EQ(body(), (Lines{" **   1 960115 1230  5.25  0N 0.00   0W 0.00   8.00   2.50  0.00  0.00  8.00     4  4  0",
                           " **   2 960116 1231  1.00  0N 0.00   0W 0.00   8.00   2.50  0.00  0.00  8.00     4  4  0"}));
}

// An earthquake needs 4 readings, a shot just one. INPUT4(1, 4) drops event 01 and fills slot 1
// with event 02 in the same call. Event 03 is never read, since the lowered count no longer asks
// for it.
TEST_F(EventFiles, DiscardsLowerTheCountsAndReadTheNextEventIntoTheSlot) {
  // Earthquake with 3 readings, shot with 3 (kept), shot with none (discarded).
  counts(2, 0, 3);
  files(event("01", 3) + event("02", 4) + event("03", 4));
  wd.put("SHOT", event("11", 3) + header("9601", "12", 0, 0) + "\n0   \n" + event("13", 1));
  open_file("SHOT");
  INPUT4(1, 4);
  EXPECT_EQ(CONTRL.neqs, 1);
  EXPECT_EQ(NTEMP.neqs0, 1);
  EXPECT_EQ(NTEMP.neb0, 1);
  EXPECT_EQ(CONTRL.nevtot, 4);
  // The day is held as characters inside a number, so its second byte is the '2' of "02".
  EXPECT_EQ(reinterpret_cast<const char*>(&EVENTS.evday(1))[1], '2');
  INPUT4(2, 7);
  EXPECT_EQ(EVENTS.kobs(2), 3);
  INPUT4(3, 7);
  EXPECT_EQ(EVENTS.kobs(3), 1);
  EXPECT_EQ(CONTRL.nsht, 2);
  EXPECT_EQ(CONTRL.nevtot, 3);
  // STA1 has one P reading in each of events 01, 02, 11 and 13, which makes 4 although 01 was
  // discarded.
  EXPECT_EQ(NRDSTA.nrd(1, 1), 4);  // the readings of discarded events stay counted
  EXPECT_EQ(body(), (Lines{" *** event 960101 1230 should be discarded - too few observations ***",
                           " *** SKIPPING TO NEXT EVENT ***",
                           " **   1 960102 1230  5.25  0N 0.00   0W 0.00  10.00   2.50  0.00  0.00 10.00     4  4  0",
                           " **   2 960111 1230  5.25  0N 0.00   0W 0.00  10.00   2.50  0.00  0.00 10.00     3  3  0",
                           " *** event 960112 12 0 should be discarded - too few observations ***",
                           " *** SKIPPING TO NEXT EVENT ***",
                           " **   3 960113 1230  5.25  0N 0.00   0W 0.00  10.00   2.50  0.00  0.00 10.00     1  1  0"}));
}

// The second event has no readings, so the count falls from 2 to 1 and slot 2 lies past it. INPUT4
// then returns normally, shown by status -1, and does not go on to the end of the file, which
// would stop a run for shots or blasts.
TEST_F(EventFiles, DiscardingTheLastEventOfAFileEndsItQuietly) {
  for (int kfile : {4, 8, 7}) {
    SCOPED_TRACE(kfile);
    reset();
    SetUp();
    const char* name = kfile == 4 ? "EQKS" : kfile == 7 ? "SHOT" : "BLAS";
    if (kfile == 4) counts(2, 0, 0);
    if (kfile == 8) counts(0, 2, 0);
    if (kfile == 7) counts(0, 0, 2);
    files(event("01", 4) + event("02", 0), name);
    INPUT4(1, kfile);
    EXPECT_EQ(status_of([&] { INPUT4(2, kfile); }), -1);
    EXPECT_EQ(CONTRL.nevtot, 1);
    const Lines out = body();
    ASSERT_EQ(out.size(), 3u);
    EXPECT_EQ(out[2], " *** SKIPPING TO NEXT EVENT ***");
  }
}

TEST_F(EventFiles, EndOfEarthquakeFileWithinTenPercentGoesOn) {
  struct Case {
    int present;
    bool goes_on;
  };
  // With 8 events the end is met while reading slot 9 of 10, with 7 while reading slot 8. The
  // expected limit lies between these two.
  for (const Case c : {Case{9, true}, Case{8, true}, Case{7, false}}) {
    SCOPED_TRACE(c.present);
    reset();
    SetUp();
    counts(10, 2, 1);
    std::string f;
    for (int i = 0; i < c.present; ++i) f += event("01", 4);
    files(f);
    int st = -1;
    // CONTRL.neqs is looked up again on each turn because INPUT4 lowers it at the end of the file;
    // the loop then finishes without asking for a slot past the new count.
    for (int ne = 1; ne <= CONTRL.neqs && st == -1; ++ne) st = status_of([&] { INPUT4(ne, 4); });
    const Lines out = body();
    EXPECT_EQ(out[out.size() - 2], "**** end of data file 4 - neqs too large ****");
    if (c.goes_on) {
      EXPECT_EQ(st, -1);
      EXPECT_EQ(out.back(), " continue with neqs=    " + std::to_string(c.present));
      EXPECT_EQ(CONTRL.neqs, c.present);
      // The 2 blasts and the 1 shot stay announced, so both totals fall only by the missing
      // earthquakes.
      EXPECT_EQ(NTEMP.neb0, c.present + 2);
      EXPECT_EQ(CONTRL.nevtot, c.present + 3);
    } else {
      EXPECT_EQ(st, STATUS_STOPPED);
      EXPECT_EQ(out.back(), " stop since neqs more than 10% off, or problem was nbls or nsht");
    }
  }
}

// The listing keeps its lines. Too few events end the run with status 3, whose reason
// names the file; a missing event file ends it with status 1 and a message on standard
// error, and is looked for, never created.
TEST_F(EventFiles, EndOfShotOrBlastFileOrAnEmptyEarthquakeFileStops) {
  // A reason text stands for a stop with status 3. "status 1" stands for a file error, whose
  // message goes to standard error instead.
  struct Case {
    int kfile;
    const char* name;
    bool present;
    const char* reason;
    const char* err;
  };
  const Case cases[] = {
      {7, "SHOT", true, "SHOT ends after 1 usable events, fewer than CNTL announces", ""},
      {8, "BLAS", true, "BLAS ends after 1 usable events, fewer than CNTL announces", ""},
      {4, "EQKS", true, "EQKS holds no event, but CNTL announces events of its kind", ""},
      {4, "EQKS", false, "status 1", "quelvox14: file \"EQKS\": missing: the file does not exist, but CNTL announces its events\n"},
      {7, "SHOT", false, "status 1", "quelvox14: file \"SHOT\": missing: the file does not exist, but CNTL announces its events\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.reason);
    reset();
    SetUp();
    // One event is announced for the earthquake file, which is empty or absent; two are announced
    // for the others, which hold one at most. A present SHOT or BLAS therefore gets through slot 1
    // and fails on slot 2.
    counts(c.kfile == 4 ? 1 : 0, c.kfile == 8 ? 2 : 0, c.kfile == 7 ? 2 : 0);
    if (c.present) {
      files(c.kfile == 4 ? "" : event("01", 4), c.name);
    } else {
      // Earlier cases wrote files under these same names, so the file has to go before it is
      // opened as missing.
      std::filesystem::remove(wd.path() / c.name);
      open_file("output.txt");
      open_file(c.name);
    }
    testing::internal::CaptureStderr();
    std::string why;
    for (int ne = 1; ne <= 2 && why.empty(); ++ne) why = reason_of([&] { INPUT4(ne, c.kfile); });
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
    EXPECT_EQ(why, c.reason);
    const Lines out = body();
    EXPECT_EQ(slice(out, out.size() - 2),
              (Lines{"**** end of data file" + std::string(c.kfile == 4 ? " 4" : c.kfile == 7 ? " 7" : " 8") +
                         " - neqs too large ****",
                     " stop since neqs more than 10% off, or problem was nbls or nsht"}));
    EXPECT_EQ(wd.exists(c.name), c.present);
  }
}

TEST_F(EventFiles, CountsLoweredOnADiscardFollowTheKindOfFile) {
  struct Case {
    int kfile, nfixit;
    int neqs, nbls, nsht, neqs0, nbls0, neb0, nevtot;
  };
  // All cases start from 10 earthquakes, 3 blasts and 2 shots, 15 in all. With nfixit set, held
  // earthquakes are counted among the blasts, so a discard from file 4 lowers nbls to 2 and leaves
  // neqs at 10, while the second copy neqs0 still falls to 9. A shot leaves neb0 at 13.
  const Case cases[] = {{4, 0, 9, 3, 2, 9, 3, 12, 14},
                        {4, 1, 10, 2, 2, 9, 3, 12, 14},
                        {8, 0, 10, 2, 2, 10, 2, 12, 14},
                        {7, 0, 10, 3, 1, 10, 3, 13, 14}};
  for (const Case& c : cases) {
    reset();
    counts(10, 3, 2);
    CONTRL.nfixit = c.nfixit;
    lower_event_counts(c.kfile);
    SCOPED_TRACE(c.kfile);
    EXPECT_EQ(CONTRL.neqs, c.neqs);
    EXPECT_EQ(CONTRL.nbls, c.nbls);
    EXPECT_EQ(CONTRL.nsht, c.nsht);
    EXPECT_EQ(NTEMP.neqs0, c.neqs0);
    EXPECT_EQ(NTEMP.nbls0, c.nbls0);
    EXPECT_EQ(NTEMP.neb0, c.neb0);
    EXPECT_EQ(CONTRL.nevtot, c.nevtot);
  }
}

TEST_F(EventFiles, BadHeaderIsReportedAndSkippedBadReadingRecordStops) {
  counts(1, 0, 0);
  const std::string bad = "960115 1230  x.25  0N 0.00   0W 0.00  10.00   2.50";
  files("\n" + bad + "\n" + event("16", 4));
  testing::internal::CaptureStderr();
  INPUT4(1, 4);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quelvox14: file \"EQKS\", line 2: event 1: header skipped: columns 13-17 (the seconds) hold no number: \"" +
                bad + "\"\n");
  EXPECT_EQ(EVENTS.kobs(1), 4);
  Lines out = body();
  EXPECT_EQ(slice(out, 0, 4), (Lines{"0error in data in input4. event=        1", "     " + std::to_string(bad.size()) + " characters in line",
                                     "  " + bad + std::string(85 - bad.size(), ' '), "  first 4 char = 9601",
                                     " 96011512 30  0.00   0N 0.00   0W 0.00   0.00   0.00"}));

  // A reading record that no layout converts: the run stops (status 3); the reason names
  // the file, its line, the event, the field and the record.
  reset();
  SetUp();
  counts(1, 0, 0);
  // The columns in the reason are those of the 14-column layout, where the second group's time
  // takes 23-28.
  files(header("9601", "15", 30, 0) + "\nSTA1IP 0  1.00STA2xP 0 xx.00\n0   \n");
  EXPECT_EQ(reason_of([&] { INPUT4(1, 4); }),
            "EQKS line 2: event 1: no reading layout converts the record (the time in columns 23-28 holds no number): "
            "\"STA1IP 0  1.00STA2xP 0 xx.00\"");
  out = body();
  EXPECT_EQ(slice(out, 0), (Lines{"0error in data in input4. event=        1",
                                  " STA1I0  1.00STA2 0  0.00     0  0.00     0  0.00     0  0.00     0  0.00"}));

  // A time too large for a real (no finite value) and a letter as weight code are named.
  struct Bad {
    const char* rec;
    const char* field;
  };
  // 1.e39 is above the largest single-precision value, about 3.4e38, so it counts as no number at
  // all. In the other record the second remark takes columns 19-22 and its last character is the
  // weight code.
  for (const Bad& k : {Bad{"STA1IP 0 1.e39STA2IP 0  1.00", "(the time in columns 9-14 holds no number)"},
                       Bad{"STA1IP 0  1.00STA2IP x  1.00", "(the weight code in column 22 holds no number)"}}) {
    reset();
    SetUp();
    counts(1, 0, 0);
    files(header("9601", "15", 30, 0) + "\n" + k.rec + "\n0   \n");
    const std::string why = reason_of([&] { INPUT4(1, 4); });
    EXPECT_NE(why.find(k.field), std::string::npos) << why;
  }
}

// A file that ends inside an event (no end-of-event record) names the event.
TEST_F(EventFiles, FileEndingInsideAnEventNamesTheEvent) {
  // Unlike a file that ends between events, this one is a file error and not a stop for too few
  // events.
  counts(1, 0, 0);
  files(header("9601", "15", 30, 0) + "\n" + four_p());
  testing::internal::CaptureStderr();
  EXPECT_EQ(status_of([&] { INPUT4(1, 4); }), STATUS_FILE);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "quelvox14: file \"EQKS\": end of file after line 2: no line left for the readings of event 1 (no "
            "end-of-event record)\n");
}

// Positions off the globe and times far beyond any local event are refused: one INPUT
// ERROR line naming the line of the file and the field, and a stop (status 3).
TEST_F(EventFiles, RefusesPositionsOffTheGlobeAndTimesBeyondAnyLocalEvent) {
  struct Case {
    std::string text;
    const char* message;
  };
  const std::string reading = "STA1IP 0  1.00STA2IP 0  2.00STA3IP 0  3.00STA4IP 0  4.00\n0   \n";
  const Case cases[] = {
      {"960115 1230  5.25 91N 0.00   0W 0.00  10.00   2.50\n" + reading,
       "EQKS line 1: latitude (columns 18-26) = 91 lies beyond 90 degrees"},
      {"960115 1230  5.25 89S90.00   0W 0.00  10.00   2.50\n" + reading,
       "EQKS line 1: latitude minutes (columns 22-26) = -90 is 60 or more in size"},
      {"960115 1230  5.25 89N59.99   0W60.00  10.00   2.50\n" + reading,
       "EQKS line 1: longitude minutes (columns 32-36) = 60 is 60 or more in size"},
      {"960115 1230  5.25  0N 0.00 180E30.00  10.00   2.50\n" + reading,
       "EQKS line 1: longitude (columns 28-36) = -180.5 lies beyond 180 degrees"},
      {"960115 1230 1.E20  0N 0.00   0W 0.00  10.00   2.50\n" + reading,
       "EQKS line 1: seconds (columns 13-17) = 1e+20 is outside -100000 to 100000 s"},
      {header("9601", "15", 30, 0) + "\nSTA1IP 0  1.00STA2IP 0 1.E20STA3IP 0  3.00STA4IP 0  4.00\n0   \n",
       "EQKS line 2: time of reading 2 (columns 23-28) = 1e+20 is outside -100000 to 100000 s"},
      {header("9601", "15", 30, 0) + "\n" + g14("STA1", "IP 0", 1.0f) + "\n" + g12("STA2", 'P', 0, 1.0f) +
           g12("STA3", 'P', 0, 1.0f) + "STA4P0-1.E10\n0   \n",
       "EQKS line 3: time of reading 3 (columns 31-36) = -1e+10 is outside -100000 to 100000 s"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    reset();
    SetUp();
    counts(1, 0, 0);
    files(k.text);
    EXPECT_EQ(reason_of([&] { INPUT4(1, 4); }), k.message);
    const Lines out = body();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(out.back().rfind(" ******* INPUT ERROR in EQKS line ", 0), 0u) << out.back();
  }
  // The bounds themselves pass, and a dropped reading is not looked at.
  reset();
  SetUp();
  counts(1, 0, 0);
  // The limit applies to each field alone: origin second and first reading are both 1.E5, and
  // their sum of 200000 passes. The last group has weight code 4, so it is dropped before its time
  // is checked.
  files("960115 1230 1.E5   0N 0.00   0W 0.00  10.00   2.50\nSTA1IP 0 1.E5 STA2IP 0-1.E5 STA3IP 0  3.00STA4IP 0  4.00"
        "STA4IP 4 1.E20\n0   \n");
  EXPECT_EQ(status_of([&] { INPUT4(1, 4); }), -1);
  EXPECT_EQ(EVENTS.kobs(1), 4);
}

}  // namespace
