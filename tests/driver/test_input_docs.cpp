// The annotated example lines of docs/input-files.md, read with the program's own readers:
// every value the document states for them is what the readers take.
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>

#include "driver/input.h"
#include "input_fixture.h"

namespace {

// The blocks of the document fenced as ```text file=NAME, by name.
std::map<std::string, std::string> example_files() {
  std::ifstream f(std::filesystem::path(QV_SOURCE_DIR) / "docs" / "input-files.md");
  std::map<std::string, std::string> out;
  std::string line, name;
  bool in = false;
  while (std::getline(f, line)) {
    if (!in && line.rfind("```text file=", 0) == 0) {
      name = line.substr(13);
      in = true;
    } else if (in && line == "```") {
      in = false;
    } else if (in) {
      out[name] += line + "\n";
    }
  }
  return out;
}

class InputDocs : public InputTest {
 protected:
  std::map<std::string, std::string> files = example_files();
  void put(const std::string& doc_name, const std::string& file) {
    ASSERT_TRUE(files.count(doc_name)) << doc_name << " has no example block";
    close_file(file);
    wd.put(file, files[doc_name]);
    open_file(file);
  }
};

TEST_F(InputDocs, ExampleLinesReadAsDescribed) {
  for (const char* n : {"CNTL", "stns", "MOD", "EQKS", "BLAS", "SHOT", "SHOT-Q", "RAYTRAC"})
    EXPECT_TRUE(files.count(n)) << n;
  open_file("output.txt");
  open_file("itersum.txt");
  const auto read_ok = [](auto f) { return status_of(f) == -1; };

  put("CNTL", "CNTL");
  ASSERT_TRUE(read_ok([] { INPUT1(); }));
  const CONTRL_t& c = CONTRL;
  EXPECT_EQ(c.neqs, 1);
  EXPECT_EQ(c.nsht, 1);
  EXPECT_EQ(c.nbls, 1);
  EXPECT_EQ(c.kout, 3);
  EXPECT_FLOAT_EQ(c.stepint, 0.5f);
  EXPECT_EQ(c.nitmax, 0);
  EXPECT_EQ(c.i3d, 2);
  EXPECT_EQ(c.ndip, 5);
  EXPECT_FLOAT_EQ(c.scale2, 1.5f);
  EXPECT_EQ(c.iuses, 2);  // Vp/Vs inverted for: two velocity sets

  put("stns", "stns");
  ASSERT_TRUE(read_ok([] { INPUT2(); }));
  const OBSERV_t& o = OBSERV;
  EXPECT_EQ(c.nsta, 4);
  EXPECT_EQ(std::string(o.stn(2).c, 4), "ST02");
  EXPECT_EQ(o.stlatd(2), 36);
  EXPECT_FLOAT_EQ(o.stlatm(2), 2.70f);
  EXPECT_EQ(o.stlond(2), 120);
  EXPECT_FLOAT_EQ(o.stlonm(2), 13.31f);
  EXPECT_FLOAT_EQ(o.stxyz(3, 2), -0.35f);
  EXPECT_GT(o.stxyz(1, 2), 19.0f);  // 13.31' west of the origin: x positive
  EXPECT_FLOAT_EQ(o.pdl(2), 0.10f);
  EXPECT_FLOAT_EQ(o.spdl(2), 0.15f);
  EXPECT_EQ(o.nfixst(3), 1);

  put("MOD", "MOD");
  ASSERT_TRUE(read_ok([] { INPUT3(); }));
  const VMOD3D_t& v = VMOD3D;
  EXPECT_EQ(v.nx * 100 + v.ny * 10 + v.nz, 333);
  EXPECT_FLOAT_EQ(v.zgrid(2), 10.0f);
  EXPECT_EQ(MODINV.inf, 1);
  EXPECT_EQ(MODINV.nfix(1), 1);  // node (2, 2, 2) of the P set fixed
  EXPECT_FLOAT_EQ(v.vel(2, 2, 2), 6.10f);
  EXPECT_FLOAT_EQ(v.vel(3, 1, 2), 6.20f);
  EXPECT_FLOAT_EQ(v.vpvs(2, 2, 2), 1.78f);
  EXPECT_FLOAT_EQ(v.vel(2, 2, 5), 6.10f / 1.78f);

  // The events, with the counts the driver sets before the first pass.
  NTEMP.neqs0 = 1;
  NTEMP.nbls0 = 1;
  NTEMP.neb0 = 2;
  put("EQKS", "EQKS");
  put("BLAS", "BLAS");
  put("SHOT", "SHOT");
  ASSERT_TRUE(read_ok([] { INPUT4(1, 4); }));
  ASSERT_TRUE(read_ok([] { INPUT4(2, 8); }));
  ASSERT_TRUE(read_ok([] { INPUT4(3, 7); }));
  const EVENTS_t& e = EVENTS;
  // 14-column readings: six, the second and fifth S-P, the last of weight code 1.
  EXPECT_EQ(e.kobs(1), 6);
  EXPECT_EQ(e.evmin(1), 23);
  EXPECT_FLOAT_EQ(e.evsec(1), 30.40f);
  EXPECT_FLOAT_EQ(e.evxyz(3, 1), 10.0f);
  EXPECT_FLOAT_EQ(e.evmag(1), 2.10f);
  EXPECT_EQ(o.iphs(2, 1) + o.iphs(5, 1), 2);
  EXPECT_FLOAT_EQ(o.tobs(1, 1), 1.09f + 30.40f);  // P: travel time plus origin seconds
  EXPECT_FLOAT_EQ(o.tobs(2, 1), 1.12f);           // S-P as read
  EXPECT_NEAR(o.obswt(6, 1) / o.obswt(1, 1), 0.5f, 1e-6);
  // 15-column readings: five, the last an S-P time at ST01.
  EXPECT_EQ(e.kobs(2), 5);
  EXPECT_EQ(o.iphs(5, 2), 1);
  EXPECT_EQ(o.iobsta(5, 2), 1);
  EXPECT_FLOAT_EQ(o.tobs(4, 2), 3.74f + 20.35f);
  // 12-column readings: four, the second S-P, the last of weight code 2.
  EXPECT_EQ(e.kobs(3), 4);
  EXPECT_EQ(o.iphs(2, 3), 1);
  EXPECT_FLOAT_EQ(o.tobs(2, 3), 1.80f);
  EXPECT_NEAR(o.obswt(4, 3) / o.obswt(1, 3), 0.25f, 1e-6);

  // 18-column t* readings of a Q run.
  CONTRL.iuseq = 1;
  CONTRL.iuses = 1;
  CONTRL.neqs = NTEMP.neqs0 = 0;
  CONTRL.nbls = NTEMP.nbls0 = 0;
  CONTRL.nsht = CONTRL.nevtot = 1;
  NTEMP.neb0 = 0;
  put("SHOT-Q", "SHOT");
  ASSERT_TRUE(read_ok([] { INPUT4(1, 7); }));
  EXPECT_EQ(e.kobs(1), 3);
  EXPECT_FLOAT_EQ(o.tobs(2, 1), 0.0250f + 40.0f);
  EXPECT_NEAR(o.obswt(3, 1) / o.obswt(1, 1), 0.5f, 1e-6);

  put("RAYTRAC", "RAYTRAC");
  close_file("RAYTRAC");  // the reader opens it itself
  ASSERT_TRUE(read_ok([] { INPUT5(); }));
  EXPECT_EQ(HETER2.iheter, 12);
  EXPECT_FLOAT_EQ(HETER2.epsob, 0.0001f);
  EXPECT_FLOAT_EQ(RAYDE.ampr, 0.5f);
  EXPECT_FLOAT_EQ(RTBLD.dzrt, 5.0f);
}

}  // namespace
