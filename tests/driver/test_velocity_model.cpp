// Velocity model reader: echo, second sets, parameter numbering, inversion maps, stops.
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "driver/input.h"
#include "input_fixture.h"
#include "model/velocity_grid.h"

namespace {

using Lines = std::vector<std::string>;

// Rows of node values: ny rows per layer, nz layers, every value of layer k equal to base + k*step.
std::string rows(int nx, int ny, int nz, double base, double step) {
  std::string s;
  for (int k = 1; k <= nz; ++k)
    for (int j = 1; j <= ny; ++j) {
      for (int i = 1; i <= nx; ++i) s += std::to_string(base + k * step) + (i < nx ? " " : "\n");
    }
  return s;
}

// Node positions 0, d, 2d, ... for n nodes, on one record.
std::string axis(int n, int d) {
  std::string s;
  for (int i = 0; i < n; ++i) s += std::to_string(i * d) + (i + 1 < n ? " " : "\n");
  return s;
}

class VelocityModel : public InputTest {
 protected:
  void run(const std::string& mod) {
    wd.put("MOD", mod);
    open_file("output.txt");
    open_file("MOD");
    INPUT3();
  }
  // Runs the reader on a file that must stop it; returns the last line of "output.txt".
  std::string stop_message(const std::string& mod) {
    EXPECT_EQ(status_of([&] { run(mod); }), STATUS_STOPPED);
    return lines("output.txt").back();
  }
  // Runs a 27 x 26 x 27 grid in two sets (30000 node parameters) with the given fixed-node
  // records, which must stop at a capacity; returns the last four lines of "output.txt".
  Lines full_grid_stop(const std::string& fixed) {
    const std::string mod = " 1.0 27 26 27\n" + axis(27, 1) + axis(26, 1) + axis(27, 1) + fixed + "  0\n" +
                            rows(27, 26, 27, 5.0, 0.0) + rows(27, 26, 27, 1.7, 0.0);
    EXPECT_EQ(status_of([&] { run(mod); }), STATUS_STOPPED);
    const Lines out = lines("output.txt");
    return slice(out, out.size() - 4);
  }
};

TEST_F(VelocityModel, SmallVpVsModelIsEchoedAndNumbered) {
  CONTRL.iuses = 2;
  CONTRL.invdel = 1;
  CONTRL.nsta = 2;
  OBSERV.nfixst(2) = 1;
  run(" 1.0  3  3  3\n0. 10. 20.\n0 10 20\n0. 5. 10.\n  2  2  2\n  0  0  0\n" + rows(3, 3, 3, 4.5, 0.5) +
      rows(3, 3, 3, 1.75, 0.0));
  Lines want = {"", "", " velocity grid size:", "bld = 1.0      nx =  3     ny =  3     nz =  3", "", " xgrid",
                "       0.0   10.0   20.0", "", " ygrid", "       0.0   10.0   20.0", "", " zgrid",
                "       0.0    5.0   10.0", "", "", " velocity values on three-dimensional grid"};
  const char* pz[] = {"    0.0", "    5.0", "   10.0"};
  const char* prow[] = {"  5.00  5.00  5.00", "  5.50  5.50  5.50", "  6.00  6.00  6.00"};
  const char* srow[] = {"    2.9    2.9    2.9", "    3.1    3.1    3.1", "    3.4    3.4    3.4"};
  for (int k = 0; k < 3; ++k) {
    want.push_back("");
    want.push_back(" layer  " + std::to_string(k + 1) + "     P velocity          z =" + pz[k]);
    for (int j = 0; j < 3; ++j) want.push_back(prow[k]);
  }
  for (int k = 0; k < 3; ++k) {
    want.push_back("");
    want.push_back(" layer  " + std::to_string(k + 1) + "     Vp/Vs          z =" + pz[k]);
    for (int j = 0; j < 3; ++j) want.push_back("  1.75  1.75  1.75");
  }
  for (int k = 0; k < 3; ++k) {
    want.push_back("");
    want.push_back(" layer  " + std::to_string(k + 1) + "     S velocity          z =" + pz[k]);
    for (int j = 0; j < 3; ++j) want.push_back(srow[k]);
  }
  for (const char* l : {"", " velocity FIXED at the following nodes(1):", "",
                        " layer  2     P-velocity nodes          z =    5.0", "         1", "",
                        " layer  2     Vp/Vs          z =    5.0", "         0",
                        " INPUT3:npar,nparv,npari,nparvi     6     2     3     1"})
    want.push_back(l);
  EXPECT_EQ(lines("output.txt"), want);

  const MODINV_t& m = MODINV;
  EXPECT_EQ(m.ninner, 1);
  EXPECT_EQ(m.nfix(1), 1);
  // Inversion numbers of model parameters 1..6: the fixed node and both terms of the
  // fixed station get none.
  const int ip[] = {0, 1, 2, 0, 3, 0};
  for (int p = 1; p <= 6; ++p) EXPECT_EQ(m.ipnode(p), ip[p - 1]) << p;
  EXPECT_EQ(m.ndpar(1), 2);
  EXPECT_EQ(m.ndpar(2), 3);
  EXPECT_EQ(m.ndpar(3), 5);
  EXPECT_EQ(m.nfreep, 0);
  EXPECT_EQ(m.nfrees, 1);
  EXPECT_FLOAT_EQ(VMOD3D.vel(2, 2, 5), float(5.5 / 1.75));
  EXPECT_EQ(LOCATE.ixloc(1), 1);  // the lookup maps were built
}

TEST_F(VelocityModel, NumberingWithFixedNodesInBothSetsAndFixedStation) {
  CONTRL.iuses = 2;
  CONTRL.invdel = 1;
  CONTRL.nsta = 10;
  OBSERV.nfixst(1) = 1;
  // Two interior fixed nodes, and two records that name no parameter (i on the outer
  // layer, k beyond the second set's interior layers).
  run(" 1.0  5  4  4\n" + axis(5, 10) + axis(4, 10) + axis(4, 5) + "  2  2  2\n  2  2  6\n  1  2  2\n  2  2  8\n\n" +
      rows(5, 4, 4, 5.0, 0.1) + rows(5, 4, 4, 1.7, 0.0));
  const MODINV_t& m = MODINV;
  EXPECT_EQ(m.nx2, 3);
  EXPECT_EQ(m.nxy2, 6);
  EXPECT_EQ(m.ninner, 12);
  EXPECT_EQ(m.nparv, 24);
  EXPECT_EQ(m.npar, 44);
  EXPECT_EQ(m.inf, 2);
  EXPECT_EQ(m.nparvi, 22);
  EXPECT_EQ(m.npari, 40);
  EXPECT_EQ(m.nfreep, 11);
  EXPECT_EQ(m.nfrees, 11);
  EXPECT_EQ(m.nfix(1), 1);
  EXPECT_EQ(m.nfix(13), 1);
  for (int p = 14; p <= MAXPAR; ++p) ASSERT_EQ(m.nfix(p), 0) << p;
  // Node (4, 3, 3) is parameter 12, its second-set twin 24; station 1's delays are 25 and 35.
  EXPECT_EQ(m.ipnode(12), 11);
  EXPECT_EQ(m.ipnode(13), 0);
  EXPECT_EQ(m.ipnode(24), 22);
  EXPECT_EQ(m.ipnode(25), 0);
  EXPECT_EQ(m.ipnode(26), 23);
  EXPECT_EQ(m.ipnode(35), 0);
  EXPECT_EQ(m.ipnode(36), 32);
  EXPECT_EQ(m.ndpar(23), 26);
  EXPECT_EQ(m.ndpar(40), 44);
  const Lines out = lines("output.txt");
  const Lines tail = slice(out, out.size() - 4);
  EXPECT_EQ(tail, (Lines{"",
                         " **** number of fixed nodes input,   4, does not equal velocity nodes,  24, minus invert"
                         " nodes,  22.  Continue with inf=    2 ****",
                         "", " INPUT3:npar,nparv,npari,nparvi    44    24    40    22"}));
}

TEST_F(VelocityModel, BlankFixedNodeRecordLeavesEveryNodeFree) {
  CONTRL.iuses = 1;
  run(" 0.1  3  3  3\n0 1 2\n0 1 2\n0 1 2\n\n" + rows(3, 3, 3, 5.0, 0.0));
  EXPECT_EQ(MODINV.inf, 0);
  EXPECT_EQ(MODINV.ipnode(1), 1);
  EXPECT_EQ(MODINV.npari, 1);
  for (const std::string& l : lines("output.txt")) EXPECT_EQ(l.find("FIXED"), std::string::npos);
  EXPECT_EQ(VMOD3D.vel(1, 1, 4), 0.0f);  // no second set
}

TEST_F(VelocityModel, QRunReadsFixedColumnRowsOverTwoRecords) {
  CONTRL.iuses = 1;
  CONTRL.iuseq = 1;
  std::string q;
  for (int r = 0; r < 9; ++r) {  // 9 rows of 25 values: 20 on one record, 5 on the next
    for (int i = 0; i < 20; ++i) q += "   1000";  // no point: one implied decimal, 100.0
    q += "\n";
    for (int i = 0; i < 5; ++i) q += "  250.5";
    q += "\n";
  }
  run(" 1.0 25  3  3\n" + axis(25, 1) + axis(3, 1) + axis(3, 1) + "  0\n" + rows(25, 3, 3, 4.0, 1.0) + q);
  EXPECT_FLOAT_EQ(VMOD3D.qval(1, 1, 1), 100.0f);
  EXPECT_FLOAT_EQ(VMOD3D.qval(25, 3, 3), 250.5f);
  EXPECT_FLOAT_EQ(VMOD3D.vel(25, 1, 4), 5.0f * 250.5f);
  const Lines out = lines("output.txt");
  auto has = [&](const std::string& l) { return std::find(out.begin(), out.end(), l) != out.end(); };
  EXPECT_TRUE(has(" layer  1     Q          z =    0.0"));
  EXPECT_TRUE(has(" layer  3     Q * Vp          z =    2.0"));
  EXPECT_TRUE(has("  100.0  100.0  100.0  100.0  100.0  100.0  100.0  100.0  100.0  100.0  100.0  100.0  100.0"
                  "  100.0  100.0  100.0  100.0  100.0  100.0  100.0"));
  EXPECT_TRUE(has("  250.5  250.5  250.5  250.5  250.5"));
  EXPECT_TRUE(has(" INPUT3:npar,nparv,npari,nparvi    23    23    23    23"));
}

TEST_F(VelocityModel, QRunFixedNodesAreEchoedUnderQAndASecondSetNodeIsSkipped) {
  // A Q run has one parameter set: a record naming a second-set layer is no parameter,
  // flags nothing, and the count warning reports the difference.
  CONTRL.iuses = 1;
  CONTRL.iuseq = 1;
  std::string q;
  for (int r = 0; r < 16; ++r) q += "  100.0  100.0  100.0  100.0\n";
  run(" 1.0  4  4  4\n" + axis(4, 1) + axis(4, 1) + axis(4, 1) + "  3  2  2\n  2  2  6\n  0\n" +
      rows(4, 4, 4, 5.0, 0.0) + q);
  const MODINV_t& m = MODINV;
  EXPECT_EQ(m.nfix(2), 1);
  for (int p = 1; p <= MAXPAR; ++p)
    if (p != 2) ASSERT_EQ(m.nfix(p), 0) << p;
  EXPECT_EQ(m.inf, 1);
  EXPECT_EQ(m.nfreep, 7);
  EXPECT_EQ(m.nfrees, 8);
  const Lines out = lines("output.txt");
  const auto at = std::find(out.begin(), out.end(), " velocity FIXED at the following nodes(1):");
  ASSERT_NE(at, out.end());
  EXPECT_EQ(Lines(at, out.end()),
            (Lines{" velocity FIXED at the following nodes(1):", "", " layer  2     Q          z =    1.0",
                   "         0     1", "         0     0", "", " layer  3     Q          z =    2.0",
                   "         0     0", "         0     0", "",
                   " **** number of fixed nodes input,   2, does not equal velocity nodes,   8, minus invert"
                   " nodes,   7.  Continue with inf=    1 ****",
                   "", " INPUT3:npar,nparv,npari,nparvi     8     8     7     7"}));
}

TEST_F(VelocityModel, ModelParametersBeyondTheCapacityStopWithoutStoringPastTheMaps) {
  // 30000 node parameters in two sets plus the delays of two stations: 30004 model
  // parameters, with so many nodes fixed that the inversion count stays within 5000.
  CONTRL.iuses = 2;
  CONTRL.invdel = 1;
  CONTRL.nsta = 2;
  std::string fixed;
  char b[16];
  for (int set = 0; set < 2; ++set)
    for (int k = 2; k <= 26; ++k)
      for (int j = 2; j <= 25; ++j)
        for (int i = 2; i <= 26; ++i) {
          if ((k - 2) * 600 + (j - 2) * 25 + (i - 1) <= 2000) continue;  // the first 2000 of each set stay free
          std::snprintf(b, sizeof b, "%3d%3d%3d\n", i, j, k + 27 * set);
          fixed += b;
        }
  EXPECT_EQ(full_grid_stop(fixed),
            (Lines{" INPUT3:npar,nparv,npari,nparvi 30004 30000  4004  4000", "", "  ****** STOP ******",
                   "   30004 parameters, arrays are for    30000"}));
  EXPECT_EQ(MODINV.ipnode(15001), 2001);
  EXPECT_EQ(MODINV.ndpar(4004), 30004);
}

TEST_F(VelocityModel, BadGridValuesStopWithAMessage) {
  const std::string pos = axis(3, 1) + axis(3, 1) + axis(3, 1) + "  0\n";
  struct Case {
    int iuses, iuseq;
    std::string mod, message;
  };
  const Case cases[] = {
      {1, 0, " 0.5  3  3  3\n" + pos, "******** STOP *********, bld must be 1.0 or 0.1,        not   0.50"},
      {1, 0, " 1.0  2  3  3\n", " MOD grid record: nx =     2, must be 3 to 30"},
      {1, 0, " 1.0  3  3 31\n", " MOD grid record: nz =    31, must be 3 to 30"},
      {1, 0, " 1.0 7 6 5\n", " MOD grid record: ny =    65, must be 3 to 30"},  // a free-form grid record
      {2, 0, " 1.0 27 27 27\n", "0Too many nodes for program array sizes."},
      {1, 0, " 1.0  3  3  3\n0 1 2\n0 1 1\n0 1 2\n", " MOD node positions: ygrid( 3) =     1.000 is not above ygrid( 2) =     1.000"},
      {1, 0, " 1.0  3  3  3\n" + pos + "5 5 5\n5 0 5\n", " MOD P velocity at node ( 2, 2, 1) is     0.000, must be above 0"},
      // Nodes closer than the map step leave a cell no position maps to.
      {1, 0, " 1.0  4  3  3\n-50 -1e-6 0 50\n" + axis(3, 1) + axis(3, 1) + "  0\n",
       " ******* INPUT ERROR in MOD line 2: xgrid(2) = -0.1000E-05 and xgrid(3) =  0.0000E+00 are closer than bld = 1.0 km; STOP"},
      {1, 0, " 1.0  3  3  3\n" + axis(3, 1) + axis(3, 1) + "0\n0.5\n2\n  0\n",
       " ******* INPUT ERROR in MOD line 5: zgrid(1) =  0.0000E+00 and zgrid(2) =  0.5000E+00 are closer than bld = 1.0 km; STOP"},
      {1, 0, " 0.1  3  3  3\n" + axis(3, 1) + "0.0 0.05 0.1\n" + axis(3, 1) + "  0\n",
       " ******* INPUT ERROR in MOD line 3: ygrid(1) =  0.0000E+00 and ygrid(2) =  0.5000E-01 are closer than bld = 0.1 km; STOP"},
      {2, 0, " 1.0  3  3  3\n" + pos + rows(3, 3, 3, 5.0, 0.0) + "1.7 1.7 -1.7\n",
       " MOD Vp/Vs at node ( 3, 1, 1) is    -1.700, must be above 0"},
      {1, 1, " 1.0  3  3  3\n" + pos + rows(3, 3, 3, 5.0, 0.0) + "  100.  100.     0.\n",
       " MOD Q at node ( 3, 1, 1) is     0.000, must be above 0"},
      // Values that are positive but no velocity: tiny ones gave NaN residuals, huge ones
      // misleading travel-time errors.
      {1, 0, " 1.0  3  3  3\n" + pos + "5 5 5\n5 1e-40 5\n",
       " MOD P velocity at node ( 2, 2, 1) is  0.1000E-39, must be 0.01 to 100 km/s"},
      {1, 0, " 1.0  3  3  3\n" + pos + rows(3, 3, 2, 5.0, 0.0) + "5 5 5\n5 5 5\n5 5 1e38\n",
       " MOD P velocity at node ( 3, 3, 3) is  0.1000E+39, must be 0.01 to 100 km/s"},
      {2, 0, " 1.0  3  3  3\n" + pos + rows(3, 3, 3, 5.0, 0.0) + "1.7 1.7 10.5\n",
       " MOD Vp/Vs at node ( 3, 1, 1) is  0.1050E+02, must be 0.1 to 10"},
      {2, 0, " 1.0  3  3  3\n" + pos + rows(3, 3, 3, 5.0, 0.0) + "1.7 0.09 1.7\n",
       " MOD Vp/Vs at node ( 2, 1, 1) is  0.9000E-01, must be 0.1 to 10"},
      // P 0.05 over Vp/Vs 9 gives an S velocity below 0.01 km/s.
      {2, 0, " 1.0  3  3  3\n" + pos + "0.05 5 5\n" + rows(3, 8, 1, 5.0, 0.0) + "9 1.7 1.7\n" + rows(3, 8, 1, 1.7, 0.0),
       " MOD S velocity at node ( 1, 1, 1) is  0.5556E-02, must be 0.01 to 100 km/s"},
  };
  for (const Case& c : cases) {
    reset();
    CONTRL.iuses = c.iuses;
    CONTRL.iuseq = c.iuseq;
    EXPECT_EQ(stop_message(c.mod), c.message);
  }
}

// Node positions one map step apart stay accepted, decimal steps of 0.1 km included.
TEST_F(VelocityModel, NodesOneMapStepApartAreAccepted) {
  CONTRL.iuses = 1;
  run(" 0.1  4  3  3\n0.3 0.4 0.5 0.6\n-100.2 -100.1 -100.0\n0 0.1 0.2\n  0\n" + rows(4, 3, 3, 5.0, 0.0));
  EXPECT_EQ(VMOD3D.nx, 4);
}

// A record that cannot be read names its line, the value and what the read takes; a short
// row that shifts the later reads to the end of the file is named at the end.
TEST_F(VelocityModel, UnreadableRecordsNameTheLineAndTheValue) {
  const std::string pos = axis(3, 1) + axis(3, 1) + axis(3, 1) + "  0\n";
  struct Case {
    int iuses;
    std::string mod, err;
  };
  const Case cases[] = {
      {1, " 1.0  x  3  3\n",
       "quelvox14: file \"MOD\", line 1: cannot read \"  x\" in columns 5-7 under I3 as nx (an integer) of the grid "
       "record\n"},
      {1, " 1.0  3  3  3\n0 1 2\n0 1 x\n",
       "quelvox14: file \"MOD\", line 3: cannot read \"x\" in column 5 as ygrid(3) (a real) of the node positions "
       "ygrid\n"},
      {1, " 1.0  3  3  3\n" + pos + "5 5 5\n5 5 5\n5 5 5\n5 5q 5\n",
       "quelvox14: file \"MOD\", line 9: cannot read \"5q\" in column 3 as node (2, 1, 2) (a real) of the P "
       "velocities of layer 2, row 1\n"},
      // 23 lines: the P block one value short, the Vp/Vs block runs out.
      {2, " 1.0  3  3  3\n" + pos + "5 5 5\n5 5\n" + rows(3, 7, 1, 5.0, 0.0) + rows(3, 3, 3, 1.7, 0.0),
       "quelvox14: file \"MOD\": end of file after line 23: reading the Vp/Vs values of layer 3, row 3: 3 values "
       "needed, 0 found; the first without one is node (1, 3, 3) (a real); line 7 holds only 2 of the 3 values of the P "
       "velocities of layer 1, row 2, which went on into line 8\n"},
  };
  for (const Case& c : cases) {
    reset();
    CONTRL.iuses = c.iuses;
    testing::internal::CaptureStderr();
    EXPECT_EQ(status_of([&] { run(c.mod); }), STATUS_FILE);
    EXPECT_EQ(testing::internal::GetCapturedStderr(), c.err);
  }
}

TEST_F(VelocityModel, CapacityOfInteriorNodesAndParameters) {
  // 25 x 24 x 25 interior nodes in two sets is exactly 30000 model parameters: accepted by
  // the node check; with no node fixed the inversion capacity of 5000 stops the run.
  CONTRL.iuses = 2;
  EXPECT_EQ(full_grid_stop(""),
            (Lines{" INPUT3:npar,nparv,npari,nparvi 30000 30000 30000 30000", "", "  ****** STOP ******",
                   "   30000 parameters to invert for, program arrays only allow  5000"}));
  EXPECT_EQ(MODINV.ipnode(30000), 30000);
  EXPECT_EQ(MODINV.ndpar(5000), 5000);
}

TEST_F(VelocityModel, MoreThan30000FixedNodeRecordsStop) {
  CONTRL.iuses = 1;
  std::string mod = " 1.0  3  3  3\n" + axis(3, 1) + axis(3, 1) + axis(3, 1);
  for (int i = 0; i <= 30000; ++i) mod += "  2  2  2\n";
  EXPECT_EQ(stop_message(mod + "  0\n"), " MOD: more than 30000 fixed-node records");
}

}  // namespace
