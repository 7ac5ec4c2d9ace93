// The control file: echo, parameter sets, derived values, refusals; the time-stamp texts.
#include <gtest/gtest.h>

#include <ctime>
#include <string>
#include <vector>

#include "../support/workdir.h"
#include "driver/input.h"
#include "shared/datetime.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

using testing_support::InDir;
using testing_support::WorkDir;

namespace {

// A control file of a Vp-only run with station delays, one record per string.
const std::vector<std::string> BASE = {
    "10 2 3 1.0 3 1 0",
    "10 0.5 0.01 0.02 0.5 5.0 0.03 1.0",
    "25.4 0.5 0.1 1 20.0 30.0 5.0 0.5",
    "1 2 3 0.001 1 0.005 0",
    "20.0 100.0 0.5 1.0 1.5",
    "9 2 2.0 0.2",
    "1.5 0.0005 10 5",
    "1 0 1",
    "0 0.0 0.0",
};

// BASE with record r (1-based) replaced.
std::vector<std::string> with(std::vector<std::string> recs, int r, const std::string& text) {
  // recs is a copy, so BASE stays as it is and calls can be nested to replace several records. r
  // must lie in 1..recs.size(). A text with a line end in it stays one record here but becomes two
  // lines of the file.
  recs[r - 1] = text;
  return recs;
}

// The last record gets its line end too, so the file never stops in the middle of a line.
std::string join(const std::vector<std::string>& recs) {
  std::string s;
  for (const auto& r : recs) s += r + "\n";
  return s;
}

// What one run leaves behind: status stays 0 and reason stays empty when INPUT1 returns, otherwise
// both come from the RunStop it threw. out and its are the lines of the two output files, err the
// text sent to standard error. The values read are not here; tests look them up in the global
// CONTRL afterwards.
struct Input1Result {
  int status = 0;
  std::vector<std::string> out, its;
  std::string err, reason;
};

// Run INPUT1 on a control file in a fresh directory, as the driver calls it.
Input1Result run_input1(const std::string& cntl) {
  // CONTRL outlives a run and several tests call this function repeatedly, so each run has to
  // start from reset records. Nothing resets them at the end, which lets the caller check them.
  reset();
  WorkDir wd;
  wd.put("CNTL", cntl);
  Input1Result r;
  {
    // The files are named without a directory, so opening, reading and closing them all happen
    // while this object lives.
    InDir in(wd.path());
    for (const char* f : {"output.txt", "itersum.txt", "CNTL"}) open_file(f);
    // Capturing starts after the files are open and ends before they are closed, so err holds just
    // what INPUT1 itself writes to standard error.
    testing::internal::CaptureStderr();
    try {
      INPUT1();
    } catch (const RunStop& s) {
      // The stop is caught here so that the files can still be closed and read back; a refusal is
      // checked by the last line it left in "output.txt".
      r.status = s.status;
      r.reason = s.reason;
    }
    r.err = testing::internal::GetCapturedStderr();
    close_all_files();
  }
  // Read only after close_all_files has completed the records; before that, lines still held back
  // could be absent.
  r.out = wd.lines("output.txt");
  r.its = wd.lines("itersum.txt");
  return r;
}

// The whole line has to match, blanks included, so a value shifted by one column counts as absent.
bool has_line(const std::vector<std::string>& lines, const std::string& l) {
  for (const auto& x : lines)
    if (x == l) return true;
  return false;
}

// The lines of "output.txt" that follow the time stamp. They are not expected in "itersum.txt".
// The limit of 600 events named here is the one that EventCapacity probes.
const std::vector<std::string> BANNER = {
    " Program Quelvox14 (20-Apr-99 KW)",
    "Added paraxial raytracing.",
    "Quelvox13q (15-Mar-98 RALT).  Solves for Vp and Vp/Vs; Input data is P travel-time and S-P time.",
    "       Can vary relative weighting of S-P times in hypocenter location.",
    "",
    "       OR can solve for Qp using tstar as input",
    "",
    "       Allows fixed nodes (up to 30000 parameters, up to  5000 solution parameters);",
    "       up to  600 events,   200 stations,  100 observations per event",
    "       Psuedo-bending; Allows less curvature \"moho\" for initial arcuate paths.",
};

// Compares both files as whole vectors, so a missing, additional or reordered line fails, and then
// checks the control record. The expected blocks are put together once and used for both files.
TEST(ControlFile, EchoesEveryBlockToBothFiles) {
  const Input1Result r = run_input1(join(BASE));
  ASSERT_EQ(r.status, 0) << r.err;
  ASSERT_FALSE(r.out.empty());
  EXPECT_TRUE(r.out[0].rfind(" Computation began at ", 0) == 0);
  // 22 characters of leading text, 11 of date, one blank and 8 of time make 42. Just the length is
  // checked, because the stamp changes from run to run.
  EXPECT_EQ(r.out[0].size(), 22u + 11 + 1 + 8);
  // Blocks that go to both files.
  const std::vector<std::string> counts = {
      "",
      " neqs nsht nbls wtsht nitloc wtsp   zmin   eigtol  rmscut hitct",
      "   10   2   3     1.0  10    0.50   0.50   0.010    0.020   25.",
  };
  // Record 3 gives vpvsdmp as 30.0, yet 5.000 is expected: without Vp/Vs the station damping has
  // already moved into the second place when the block is written, so 5.000 appears twice.
  const std::vector<std::string> damping = {
      "",
      "    dvpmx  dvpvsmx  idmp     vpdamp    vpvsdmp    stadamp",
      "     0.50    0.100   1       20.000      5.000      5.000",
  };
  // The second line mixes two records: ires, nitmax and snrmct come from record 4, and dxmax,
  // rderr and ercof from record 2. The i3d of record 4 is not in this block; it appears with the
  // bending parameters.
  const std::vector<std::string> limits = {
      "  ires nitmax snrmct dxmax rderr ercof",
      "  1      3  0.00100  5.00  0.03  1.00",
      " # its. for 1-d vel. model =   1",
      " rms for term. = 0.005",
      " fix locations for iterations =   0",
      " distance weighting:  20.00 100.00; residual weighting: 0.50 1.00 1.50",
  };
  std::vector<std::string> want = BANNER;
  // Captures want by reference, so the order of the add calls below is the order of the lines
  // expected in the file.
  auto add = [&want](const std::vector<std::string>& v) { want.insert(want.end(), v.begin(), v.end()); };
  add({"", " control parameters", " kout kout2 kout3", "   3    1     0"});
  add(counts);
  add({"", " Only P velocities are included in inversion  (iusep= 1, iuses= 0)"});
  add(damping);
  add({"", " Station delays included in inversion (invdel= 1)", ""});
  add(limits);
  add({
      " step length for integration: 0.500",
      " parameters for approximate ray tracer",
      "      ndip iskip scale1 scale2",
      "       9     2   2.00   0.20",
      "  parameters for pseudo-bending:",
      "  i3d xfac   tlim  nitpb(1) nitpb(2)",
      "   2  1.50 0.0005    10         5",
  });
  // Starts at the second line, since the first one is the time stamp checked above.
  EXPECT_EQ(std::vector<std::string>(r.out.begin() + 1, r.out.end()), want);

  // "itersum.txt" gets the three shared blocks in the same order, without the banner, the kout
  // values, the parameter-set line or the ray tracing parameters.
  std::vector<std::string> its = counts;
  its.insert(its.end(), damping.begin(), damping.end());
  its.insert(its.end(), limits.begin(), limits.end());
  EXPECT_EQ(r.its, its);

  // Values land in the control record; derived values follow.
  const CONTRL_t& c = CONTRL;
  // 10 earthquakes + 2 shots + 3 blasts.
  EXPECT_EQ(c.nevtot, 15);
  // The record holds one more than the value in the file: record 8 asks for 0 and the echo shows
  // 0, but 1 is stored. A request for 1 is stored as 2, as the cases of ParameterSetBranches show.
  EXPECT_EQ(c.iuses, 1);
  EXPECT_FLOAT_EQ(c.damp(1), 20.0f);
  EXPECT_FLOAT_EQ(c.damp(2), 5.0f);  // station damping moves up without Vp/Vs
  // The echo rounds this value to "25."; the record keeps the fraction.
  EXPECT_FLOAT_EQ(c.hitct, 25.4f);
  EXPECT_EQ(c.nitpb(1), 10);
  EXPECT_EQ(c.nitpb(2), 5);
  EXPECT_EQ(c.invdel, 1);
}

// Parameter-set branches: which line goes to which file, and what the counts become.
struct SetCase {
  // Replaces record 8: iusep, iuses and invdel, in that order.
  const char* rec8;
  // Replaces record 9: iuseq, then the step limit and damping that a Q run uses in place of those
  // for Vp.
  const char* rec9;
  const char* line;
  // False means that the line must be absent from "itersum.txt", not merely that it goes
  // unchecked.
  bool in_itersum;
  // Values expected in CONTRL after the run, so iuses is one above the number in rec8, or above
  // the 0 that a Q run resets it to.
  int iuses, iusep;
  float damp1, damp2, dvpmx;
};

TEST(ControlFile, ParameterSetBranches) {
  // In the P-only row the second damping is 5, the station damping moved up; the other rows keep
  // 30. The Q row asks for S alone but ends with iusep 1 and iuses 1, and takes 40.0 and 0.3 from
  // record 9 as its first damping and step limit, where the other rows have 20 and 0.5 from record
  // 3.
  const SetCase cases[] = {
      {"1 1 0", "0 0.3 40.0", " Both P-velocity and Vp/Vs are included in inversion  (iusep= 1, iuses= 1)", true, 2, 1,
       20.0f, 30.0f, 0.5f},
      {"0 1 0", "0 0.3 40.0", " Only S velocities are included in inversion  (iusep= 0, iuses= 1)", true, 2, 0, 20.0f,
       30.0f, 0.5f},
      {"1 0 0", "0 0.3 40.0", " Only P velocities are included in inversion  (iusep= 1, iuses= 0)", false, 1, 1, 20.0f,
       5.0f, 0.5f},
      {"0 1 0", "1 0.3 40.0", " Inversion only for Q  (iuseq= 1 ,iusep= 1 ,iuses= 0)", true, 1, 1, 40.0f, 30.0f, 0.3f},
  };
  for (const SetCase& k : cases) {
    SCOPED_TRACE(k.line);
    auto recs = with(with(BASE, 8, k.rec8), 9, k.rec9);
    recs[0] = "0 2 0 1.0 3 1 0";  // a Q run reads shots only
    const Input1Result r = run_input1(join(recs));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(has_line(r.out, k.line));
    EXPECT_EQ(has_line(r.its, k.line), k.in_itersum);
    EXPECT_EQ(CONTRL.iuses, k.iuses);
    EXPECT_EQ(CONTRL.iusep, k.iusep);
    EXPECT_FLOAT_EQ(CONTRL.damp(1), k.damp1);
    EXPECT_FLOAT_EQ(CONTRL.damp(2), k.damp2);
    EXPECT_FLOAT_EQ(CONTRL.dvpmx, k.dvpmx);
  }
}

TEST(ControlFile, QRunAskingForVpVsWarnsAndGoesOn) {
  auto recs = with(with(BASE, 8, "0 1 0"), 9, "1 0.3 40.0");
  recs[0] = "0 2 0 1.0 3 1 0";
  const Input1Result r = run_input1(join(recs));
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(has_line(r.out, "******* INPUT ERROR: Q inversion is only for P*******              Resetting iuses to 0"));
  // The Q heading and values go to both files and take the place of the Vp damping block, whose
  // heading must then be absent from "output.txt".
  for (const auto& f : {r.out, r.its}) {
    EXPECT_TRUE(has_line(f, "     dqmax    idmp        qdamp"));
    EXPECT_TRUE(has_line(f, "     0.30       1     40.000000"));
  }
  EXPECT_FALSE(has_line(r.out, "    dvpmx  dvpvsmx  idmp     vpdamp    vpvsdmp    stadamp"));
}

// BASE keeps its 10 earthquakes here, which a Q run does not accept. The other Q tests therefore
// replace record 1 with one that has neither earthquakes nor blasts.
TEST(ControlFile, QRunWithEarthquakesStops) {
  const Input1Result r = run_input1(join(with(BASE, 9, "1 0.3 40.0")));
  EXPECT_EQ(r.status, STATUS_STOPPED);
  const std::vector<std::string> tail = {
      "",
      "******* INPUT ERROR: neqs= 10nsht=  2nbls=  3",
      "For Q inversion, t* data must be read in as Shots",
      "******* STOP *******",
      "",
  };
  // Has to be an ASSERT: with fewer than five lines, end() - 5 below would point before the start
  // of the vector.
  ASSERT_GE(r.out.size(), tail.size());
  EXPECT_EQ(std::vector<std::string>(r.out.end() - 5, r.out.end()), tail);
  // The stop comes before any of the shared blocks is written.
  EXPECT_TRUE(r.its.empty());
}

TEST(ControlFile, EventCapacity) {
  // 595 + 2 + 3 = 600 is the largest accepted total; 596 in the first place makes 601 and is
  // refused.
  Input1Result r = run_input1(join(with(BASE, 1, "595 2 3 1.0 3 1 0")));
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(CONTRL.nevtot, 600);
  // This is the last line that a bending run writes, so finding it at the end shows that INPUT1
  // went through the whole control file. Other tests use it in the same way.
  EXPECT_EQ(r.out.back(), "   2  1.50 0.0005    10         5");

  r = run_input1(join(with(BASE, 1, "596 2 3 1.0 3 1 0")));
  EXPECT_EQ(r.status, STATUS_STOPPED);
  EXPECT_EQ(r.out.back(), "0too many events for program arrays.");
  EXPECT_EQ(r.out.size(), 1 + BANNER.size() + 1);  // stamp, banner, message: nothing else read

  // Counts whose sum leaves the integer range are too many as well.
  r = run_input1(join(with(BASE, 1, "1000000000 1000000000 1000000000 1.0 3 1 0")));
  // The three counts add up to 3,000,000,000, above the largest 32-bit int of 2,147,483,647, so
  // comparing a plain int sum with 600 would not do.
  EXPECT_EQ(r.status, STATUS_STOPPED);
  EXPECT_EQ(r.out.back(), "0too many events for program arrays.");
}

// With rwfull 0.5, rwlow 1.0 and rwzero 1.5 the slopes are 0.98 / 0.5 = 1.96 and 0.02 / 0.5 =
// 0.04. With rwzero equal to rwlow the second stretch has no width: the first slope becomes 1 /
// 0.5 = 2 and the second 0, with no division by zero. The comparison is exact, so a change in the
// order of the float operations can fail it.
TEST(ControlFile, ResidualWeightingSlopes) {
  run_input1(join(BASE));
  EXPECT_EQ(CONTRL.wrsl1, 1.96f);
  EXPECT_EQ(CONTRL.wrsl2, 0.04f);
  run_input1(join(with(BASE, 5, "20.0 100.0 0.5 1.0 1.0")));
  EXPECT_EQ(CONTRL.wrsl1, 2.0f);
  EXPECT_EQ(CONTRL.wrsl2, 0.0f);
}

// Record 1 that does not convert stops with the message; a short record 1 shifts the
// later reads until the file ends, which is a file error.
TEST(ControlFile, UnreadableFiles) {
  Input1Result r = run_input1(join(with(BASE, 1, "10 2 x 1.0 3 1 0")));
  EXPECT_EQ(r.status, STATUS_STOPPED);
  EXPECT_EQ(r.out.back(), "error in input1, probably forgot kout3");

  struct Case {
    const char* what;
    std::string cntl;
  };
  // Unlike a bad record 1, these end with status 1 and a message on standard error that names the
  // file; the hint about kout3 must not appear for them.
  const Case bad[] = {
      {"empty", ""},
      {"short record 1", join(with(BASE, 1, "10 2 3 1.0 3 1"))},
      {"ends after record 5", join(std::vector<std::string>(BASE.begin(), BASE.begin() + 5))},
      {"letter in record 4", join(with(BASE, 4, "1 2 x 0.001 1 0.005 0"))},
  };
  for (const Case& k : bad) {
    SCOPED_TRACE(k.what);
    r = run_input1(k.cntl);
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("CNTL"), std::string::npos) << r.err;
    EXPECT_FALSE(has_line(r.out, "error in input1, probably forgot kout3"));
  }
}

// Values that would divide by zero or overrun a table later are refused with one line.
TEST(ControlFile, RefusesUnusableValues) {
  struct Case {
    int rec;
    const char* text;
    const char* message;
  };
  // Messages show four decimals, so 1e-6 and 1e-40 both appear as 0.0000 although they are
  // positive; the check uses the value itself. BASE has one line per record, so the record number
  // is also the line number in the message. In the row with -0.0005 the complaint is about
  // nitpb(1), as a negative tlim is accepted.
  const Case cases[] = {
      {1, "-1 2 3 1.0 3 1 0", " ******* INPUT ERROR in CNTL line 1: neqs =         -1 is below 0; STOP"},
      {1, "10 2 -3 1.0 3 1 0", " ******* INPUT ERROR in CNTL line 1: nbls =         -3 is below 0; STOP"},
      {2, "-1 0.5 0.01 0.02 0.5 5.0 0.03 1.0", " ******* INPUT ERROR in CNTL line 2: nitloc =         -1 is below 0; STOP"},
      {3, "25.4 0.5 0.1 1 20.0 30.0 5.0 0.0", " ******* INPUT ERROR in CNTL line 3: stepint =      0.0000 is below 0.001; STOP"},
      // Tiny positive lengths would ask for billions of integration or curvature steps.
      {3, "25.4 0.5 0.1 1 20.0 30.0 5.0 1e-6", " ******* INPUT ERROR in CNTL line 3: stepint =      0.0000 is below 0.001; STOP"},
      {3, "25.4 0.5 0.1 1 20.0 30.0 5.0 1e-40", " ******* INPUT ERROR in CNTL line 3: stepint =      0.0000 is below 0.001; STOP"},
      {6, "9 2 0.0009 0.2", " ******* INPUT ERROR in CNTL line 6: scale1 =      0.0009 is below 0.001; STOP"},
      {6, "9 2 2.0 1e-40", " ******* INPUT ERROR in CNTL line 6: scale2 =      0.0000 is below 0.01; STOP"},
      {6, "9 2 2.0 1e-5", " ******* INPUT ERROR in CNTL line 6: scale2 =      0.0000 is below 0.01; STOP"},
      {6, "9 2 2.0 0.001", " ******* INPUT ERROR in CNTL line 6: scale2 =      0.0010 is below 0.01; STOP"},
      // Step 99 is the inversion's signal to end the run.
      {4, "1 2 99 0.001 1 0.005 0", " ******* INPUT ERROR in CNTL line 4: nitmax =         99 is above 98; STOP"},
      {4, "1 2 2147483647 0.001 1 0.005 0", " ******* INPUT ERROR in CNTL line 4: nitmax = 2147483647 is above 98; STOP"},
      {5, "20.0 20.0 0.5 1.0 1.5",
       " ******* INPUT ERROR in CNTL line 5: delt2 =     20.0000 is not above dwnear =     20.0000; STOP"},
      {5, "20.0 100.0 1.0 1.0 1.5", " ******* INPUT ERROR in CNTL line 5: rwlow =      1.0000 equals rwfull; STOP"},
      {6, "4 0 2.0 0.2", " ******* INPUT ERROR in CNTL line 6: ndip =          4 is not 1, 3, 5 or 9; STOP"},
      {6, "9 2 0.0 0.2", " ******* INPUT ERROR in CNTL line 6: scale1 =      0.0000 is below 0.001; STOP"},
      {6, "9 2 2.0 -0.5", " ******* INPUT ERROR in CNTL line 6: scale2 =     -0.5000 is below 0.01; STOP"},
      {9, "2 0.0 0.0", " ******* INPUT ERROR in CNTL line 9: iuseq =          2 is not 0 or 1; STOP"},
      {6, "5 -1 2.0 0.2", " ******* INPUT ERROR in CNTL line 6: iskip =         -1 is below 0; STOP"},
      {8, "1 2 0", " ******* INPUT ERROR in CNTL line 8: iuses =          2 is not 0 or 1; STOP"},
      {8, "1 -999999999 0", " ******* INPUT ERROR in CNTL line 8: iuses = -999999999 is not 0 or 1; STOP"},
      {2, "10 0.5 -0.01 0.02 0.5 5.0 0.03 1.0", " ******* INPUT ERROR in CNTL line 2: eigtol =     -0.0100 is below 0; STOP"},
      {7, "1.5 -0.0005 1000 5", " ******* INPUT ERROR in CNTL line 7: nitpb(1) =       1000 is above 999; STOP"},
      {7, "1.5 0.0005 10 2000000000", " ******* INPUT ERROR in CNTL line 7: nitpb(2) = 2000000000 is above 999; STOP"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    const Input1Result r = run_input1(join(with(BASE, k.rec, k.text)));
    EXPECT_EQ(r.status, STATUS_STOPPED) << r.err;
    ASSERT_FALSE(r.out.empty());
    // The refusal must be the last line, so nothing may be written to the file after it.
    EXPECT_EQ(r.out.back(), k.message);
  }
}

TEST(ControlFile, QRunNeedsBending) {
  // i3d is the second value: 0 and 4 are both refused for a Q run, while the 2 of BASE passes
  // below. Outside a Q run 4 is accepted, as AcceptsEdgeValues shows.
  for (const char* rec4 : {"1 0 3 0.001 1 0.005 0", "1 4 3 0.001 1 0.005 0"}) {
    auto recs = with(with(BASE, 4, rec4), 9, "1 0.3 40.0");
    recs[0] = "0 2 0 1.0 3 1 0";
    const Input1Result r = run_input1(join(recs));
    EXPECT_EQ(r.status, STATUS_STOPPED);
    // rfind with start position 0 tests for a prefix; the rest of the line contains the value,
    // which differs between the two records.
    EXPECT_EQ(r.out.back().rfind(" ******* INPUT ERROR in CNTL line 4: i3d =", 0), 0u) << r.out.back();
  }
  auto recs = with(BASE, 9, "1 0.3 40.0");
  recs[0] = "0 2 0 1.0 3 1 0";
  EXPECT_EQ(run_input1(join(recs)).out.back(), "   2  1.50 0.0005    10         5");  // i3d 2 is fine
}

// Accepted corner values stay accepted: no dip plane left after skipping, ray shooting, a zero
// cut-off, the most bending sweeps.
TEST(ControlFile, AcceptsEdgeValues) {
  Input1Result r = run_input1(join(with(BASE, 6, "3 2 2.0 0.2")));
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out.back(), "   2  1.50 0.0005    10         5");
  r = run_input1(join(with(BASE, 6, "3 2147483647 2.0 0.2")));  // leaves no plane, like 2
  EXPECT_EQ(r.status, 0);
  // The least lengths and the most inversion steps.
  r = run_input1(join(with(with(BASE, 3, "25.4 0.5 0.1 1 20.0 30.0 5.0 0.001"), 6, "9 2 0.001 0.01")));
  EXPECT_EQ(r.status, 0);
  // The echo has two decimals, so the accepted scale1 of 0.001 appears as 0.00.
  EXPECT_TRUE(has_line(r.out, "       9     2   0.00   0.01"));
  r = run_input1(join(with(BASE, 4, "1 2 98 0.001 1 0.005 0")));
  EXPECT_EQ(r.status, 0);
  // 98 is the last value before the 99 that RefusesUnusableValues sees refused.
  EXPECT_EQ(CONTRL.nitmax, 98);
  r = run_input1(join(with(BASE, 4, "1 4 3 0.001 1 0.005 0")));
  EXPECT_EQ(r.status, 0);
  // With ray shooting this line ends the file in place of the bending parameters.
  EXPECT_EQ(r.out.back(), " i3d = 4: use ray shooting");
  r = run_input1(join(with(with(BASE, 2, "10 0.5 0.0 0.02 0.5 5.0 0.03 1.0"), 7, "1.5 -0.0005 999 999")));
  EXPECT_EQ(r.status, 0);
  // The minus sign of tlim takes the column that is otherwise blank, so the two numbers touch. 999
  // is the upper limit of both sweep counts.
  EXPECT_EQ(r.out.back(), "   2  1.50-0.0005   999       999");
}

// Values outside their sound range, refused where the run uses them: the line in
// "output.txt" names the line of CNTL, the value and the range; the stop's reason (the
// line on standard error) says the same.
TEST(ControlFile, RefusesValuesOutsideTheirRange) {
  // A case may replace several records, because most of these values are refused only when the run
  // uses them: wtsp, for instance, needs Vp/Vs switched on in record 8 as well.
  struct Case {
    std::vector<std::pair<int, const char*>> recs;
    const char* message;
    const char* reason;
  };
  const char* vpvs = "1 1 1";  // Vp/Vs inverted for: S-P readings are kept
  // The two texts format the same value differently: 1e-40 is 0.0000 in the file but 1e-40 in the
  // reason, and 9.99e37, too wide for fixed point, is 0.9990E+38 in the file. The row with 0 shots
  // and 1 blast shows that blasts alone bring wtsht into use.
  const Case cases[] = {
      {{{1, "10 2 3 -1.0 3 1 0"}}, " ******* INPUT ERROR in CNTL line 1: wtsht =     -1.0000 is outside 0 to 1000; STOP",
       "CNTL line 1: wtsht = -1 is outside 0 to 1000"},
      {{{1, "10 2 3 9.99e37 3 1 0"}}, " ******* INPUT ERROR in CNTL line 1: wtsht =  0.9990E+38 is outside 0 to 1000; STOP",
       "CNTL line 1: wtsht = 9.99e+37 is outside 0 to 1000"},
      {{{1, "10 0 1 1000.5 3 1 0"}}, " ******* INPUT ERROR in CNTL line 1: wtsht =   1000.5000 is outside 0 to 1000; STOP",
       "CNTL line 1: wtsht = 1000.5 is outside 0 to 1000"},
      {{{2, "10 -1 0.01 0.02 0.5 5.0 0.03 1.0"}, {8, vpvs}},
       " ******* INPUT ERROR in CNTL line 2: wtsp =     -1.0000 is outside 0 to 1000; STOP",
       "CNTL line 2: wtsp = -1 is outside 0 to 1000"},
      {{{2, "10 2e3 0.01 0.02 0.5 5.0 0.03 1.0"}, {8, vpvs}},
       " ******* INPUT ERROR in CNTL line 2: wtsp =   2000.0000 is outside 0 to 1000; STOP",
       "CNTL line 2: wtsp = 2000 is outside 0 to 1000"},
      {{{3, "25.4 -0.5 0.1 1 20.0 30.0 5.0 0.5"}}, " ******* INPUT ERROR in CNTL line 3: dvpmx =     -0.5000 is not above 0; STOP",
       "CNTL line 3: dvpmx = -0.5 is not above 0"},
      {{{3, "25.4 0 0.1 1 20.0 30.0 5.0 0.5"}}, " ******* INPUT ERROR in CNTL line 3: dvpmx =      0.0000 is not above 0; STOP",
       "CNTL line 3: dvpmx = 0 is not above 0"},
      {{{3, "25.4 0.5 -0.1 1 20.0 30.0 5.0 0.5"}, {8, vpvs}},
       " ******* INPUT ERROR in CNTL line 3: dvpvsmx =     -0.1000 is not above 0; STOP",
       "CNTL line 3: dvpvsmx = -0.1 is not above 0"},
      {{{1, "0 2 0 1.0 3 1 0"}, {9, "1 -0.3 40.0"}},
       " ******* INPUT ERROR in CNTL line 9: dqmax =     -0.3000 is not above 0; STOP",
       "CNTL line 9: dqmax = -0.3 is not above 0"},
      {{{5, "20.0 100.0 -0.1 1.0 1.5"}}, " ******* INPUT ERROR in CNTL line 5: rwfull =     -0.1000 is below 0; STOP",
       "CNTL line 5: rwfull = -0.1 is below 0"},
      {{{5, "20.0 100.0 1.2 1.0 1.5"}}, " ******* INPUT ERROR in CNTL line 5: rwlow =      1.0000 is below rwfull; STOP",
       "CNTL line 5: rwlow = 1 is below rwfull"},
      {{{5, "20.0 100.0 0.0 1e-40 1.5"}}, " ******* INPUT ERROR in CNTL line 5: rwlow =      0.0000 is too close to rwfull; STOP",
       "CNTL line 5: rwlow = 1e-40 is too close to rwfull"},
      // A record spread over two lines: the value is named with the line it stands on.
      {{{3, "25.4 -0.5\n0.1 1 20.0 30.0 5.0 0.5"}}, " ******* INPUT ERROR in CNTL line 3: dvpmx =     -0.5000 is not above 0; STOP",
       "CNTL line 3: dvpmx = -0.5 is not above 0"},
      {{{3, "25.4\n-0.5 0.1 1 20.0 30.0 5.0 0.5"}}, " ******* INPUT ERROR in CNTL line 4: dvpmx =     -0.5000 is not above 0; STOP",
       "CNTL line 4: dvpmx = -0.5 is not above 0"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.message);
    auto recs = BASE;
    // Replacing goes by record and not by file line, so a text with a line end in it does not
    // shift the records that later pairs address.
    for (const auto& [r, text] : k.recs) recs = with(recs, r, text);
    const Input1Result r = run_input1(join(recs));
    EXPECT_EQ(r.status, STATUS_STOPPED) << r.err;
    ASSERT_FALSE(r.out.empty());
    EXPECT_EQ(r.out.back(), k.message);
    EXPECT_EQ(r.reason, k.reason);
  }
}

// The same values stay accepted where no run uses them, and at the ends of their ranges:
// step limits of a location-only run or of a set not inverted for, the S-P weight of a run
// that drops S-P readings, the shot weight without shots or blasts, a residual weight
// falling to 0 at rwlow.
TEST(ControlFile, AcceptsOutOfRangeValuesThatTheRunDoesNotUse) {
  // Rows with 0 and 1000 show that both ends of the weight range belong to it. In the last row
  // rwlow - rwfull is 1e-6, giving a slope near 1e6; the 1e-40 refused above would need about
  // 1e40, beyond the largest float of about 3.4e38.
  const std::vector<std::vector<std::pair<int, const char*>>> cases = {
      {{4, "1 2 0 0.001 1 0.005 0"}, {3, "25.4 -0.5 -0.1 1 20.0 30.0 5.0 0.5"}},
      {{4, "1 2 -1 0.001 1 0.005 0"}, {3, "25.4 0.0 0.0 1 20.0 30.0 5.0 0.5"}},
      {{3, "25.4 0.5 -0.1 1 20.0 30.0 5.0 0.5"}},                       // Vp/Vs not inverted for
      {{1, "0 2 0 1.0 3 1 0"}, {3, "25.4 -0.5 -0.1 1 20.0 30.0 5.0 0.5"}, {9, "1 0.3 40.0"}},  // a Q run
      {{2, "10 -1 0.01 0.02 0.5 5.0 0.03 1.0"}},                        // S-P readings dropped
      {{1, "10 0 0 -1.0 3 1 0"}},                                       // no shots or blasts
      {{1, "10 2 3 0.0 3 1 0"}, {2, "10 0 0.01 0.02 0.5 5.0 0.03 1.0"}, {8, "1 1 1"}},
      {{1, "10 2 3 1000 3 1 0"}, {2, "10 1000 0.01 0.02 0.5 5.0 0.03 1.0"}, {8, "1 1 1"}},
      {{5, "20.0 100.0 0.0 1.0 0.0"}},                                  // no rwzero
      {{5, "20.0 100.0 0.0 1e-6 1.5"}},
  };
  for (const auto& c : cases) {
    auto recs = BASE;
    for (const auto& [r, text] : c) recs = with(recs, r, text);
    // These cases have no message of their own, so the whole control file identifies the one that
    // failed.
    SCOPED_TRACE(join(recs));
    const Input1Result r = run_input1(join(recs));
    EXPECT_EQ(r.status, 0) << r.out.back();
  }
}

// A short record shifts the later reads until the file ends: the message says which read
// found no value and which line held too few.
TEST(ControlFile, EndOfFileNamesTheShortRecord) {
  const Input1Result r = run_input1(join(with(BASE, 2, "10 0.5 0.01 0.02 0.5 5.0 0.03")));
  EXPECT_EQ(r.status, STATUS_FILE);
  EXPECT_EQ(r.err,
            "quelvox14: file \"CNTL\": end of file after line 9: reading record 6 (ndip iskip scale1 scale2): 4 "
            "values needed, 0 found; the first without one is ndip (an integer); line 2 holds only 7 of the 8 values of record 2 (nitloc "
            "wtsp eigtol rmscut zmin dxmax rderr ercof), which went on into line 3\n");
  const Input1Result bad = run_input1(join(with(BASE, 4, "1 2 x 0.001 1 0.005 0")));
  EXPECT_EQ(bad.err, "quelvox14: file \"CNTL\", line 4: cannot read \"x\" in column 5 as nitmax (an integer) of record 4 "
                     "(ires i3d nitmax snrmct nit1d rmsterm nfixit)\n");
  // A bad record 1 is a stop with its own reason instead of a file error, so reason is checked
  // here and not err.
  const Input1Result first = run_input1(join(with(BASE, 1, "10 2 x 1.0 3 1 0")));
  EXPECT_EQ(first.reason, "CNTL line 1: record 1 does not convert: \"x\" in column 6 is no number");
}

TEST(TimeStamps, FormatsDateAndTime) {
  struct Case {
    int year, mon, day, h, m, s;
    const char* date;
    const char* time;
  };
  // One-digit days and hours that need a leading zero, the last second of a year, and midnight.
  const Case cases[] = {
      {2006, 3, 5, 9, 7, 45, "05-Mar-2006", "09:07:45"},
      {1999, 12, 31, 23, 59, 59, "31-Dec-1999", "23:59:59"},
      {2024, 1, 10, 0, 0, 0, "10-Jan-2024", "00:00:00"},
  };
  for (const Case& k : cases) {
    std::tm t{};
    // std::tm counts years from 1900 and months from 0, while the cases hold calendar numbers.
    t.tm_year = k.year - 1900;
    t.tm_mon = k.mon - 1;
    t.tm_mday = k.day;
    t.tm_hour = k.h;
    t.tm_min = k.m;
    t.tm_sec = k.s;
    Text<11> date;
    Text<8> time;
    format_datetime(t, date, time);
    // The texts have a fixed length, so the strings are built with an explicit count and do not
    // rely on a terminating zero.
    EXPECT_EQ(std::string(date.c, 11), k.date);
    EXPECT_EQ(std::string(time.c, 8), k.time);
  }
}

}  // namespace
