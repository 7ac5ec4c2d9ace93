// Which result files a run writes and which it leaves as an earlier run left them, over the
// output switches, the resolution switch, the iteration count, station delays and the kinds
// of events; each case runs the example data set in a clean directory.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/workdir.h"

using testing_support::WorkDir;
namespace fs = std::filesystem;

namespace {

struct Case {
  const char* what;
  int kout, kout2, kout3, ires, nitmax, invdel;
  int neqs, nbls, nsht;  // event counts of the control file (the example has 4, 1, 1)
  bool fixed;            // one fixed node in the model file
};

const char* const OLD = "earlier run\n";

// The files the end-of-run reports may write, with when a case writes them.
struct Expect {
  const char* file;
  bool (*written)(const Case&);
};
bool inverted(const Case& c) { return c.nitmax > 0; }  // the example inverts for velocity nodes
const Expect EXPECTS[] = {
    {"finalqvxout.txt", [](const Case& c) { return c.kout >= 1; }},
    {"f24.txt", [](const Case& c) { return c.kout >= 2 && c.neqs > 0; }},
    {"f28.txt", [](const Case& c) { return c.kout >= 2 && (c.nbls > 0 || (c.nitmax == -1 && c.nsht > 0)); }},
    {"newstns.txt", [](const Case& c) { return c.kout >= 2 && c.invdel != 0; }},
    {"velomod.out", [](const Case& c) { return inverted(c) && c.kout >= 2; }},
    {"results.for_plot", [](const Case& c) { return inverted(c) && c.kout >= 4; }},
    {"fort.47", [](const Case& c) { return inverted(c) && c.ires == 1; }},
    {"f45.txt", [](const Case& c) { return inverted(c) && c.ires > 0 && c.kout2 == 5; }},
    {"nodes.out",
     [](const Case& c) {
       // the resolution step writes its header whenever ires is 2 or more; the end adds the
       // parameter pairs when a node is fixed
       return inverted(c) && c.ires != 0 && (c.fixed || c.ires >= 2);
     }},
    {"f19.txt", [](const Case& c) { return c.kout3 != 0; }},
};

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The example's inputs with the switches of the case in records 1, 4 and 8 of "CNTL".
void inputs(const WorkDir& wd, const Case& c) {
  const fs::path src = fs::path(QV_SOURCE_DIR) / "examples" / "basic";
  for (const char* f : {"stns", "EQKS", "BLAS", "SHOT"}) wd.put(f, read_file(src / f));
  std::string mod = read_file(src / "MOD");
  if (c.fixed) mod.replace(mod.find("  0  0  0\n"), 0, "  3  3  3\n");
  wd.put("MOD", mod);
  std::istringstream cntl(read_file(src / "CNTL"));
  std::vector<std::string> rec;
  for (std::string l; std::getline(cntl, l);) rec.push_back(l);
  ASSERT_EQ(rec.size(), 9u);
  rec[0] = std::to_string(c.neqs) + " " + std::to_string(c.nsht) + " " + std::to_string(c.nbls) + " 1.0 " +
           std::to_string(c.kout) + " " + std::to_string(c.kout2) + " " + std::to_string(c.kout3);
  rec[3] = std::to_string(c.ires) + " 2 " + std::to_string(c.nitmax) + " 0.0005 0 0.002 0";
  rec[7] = "1 1 " + std::to_string(c.invdel);
  std::string text;
  for (const auto& r : rec) text += r + "\n";
  wd.put("CNTL", text);
}

int run_limited(const WorkDir& wd, const std::string& exe) {
  const std::string cmd = "cd '" + wd.path().string() + "' && ulimit -f 100000 && timeout 120 '" + exe +
                          "' < /dev/null > .stdout 2> .stderr";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

using testing_support::masked;

class ResultFiles : public ::testing::TestWithParam<Case> {};

TEST_P(ResultFiles, WrittenOrLeftAlone) {
  const Case c = GetParam();
  WorkDir wd;
  inputs(wd, c);
  for (const Expect& e : EXPECTS) wd.put(e.file, OLD);
  ASSERT_EQ(run_limited(wd, QV_EXE), 0) << wd.get(".stderr");
  EXPECT_EQ(wd.get(".stderr"), "");
  for (const Expect& e : EXPECTS) {
    const bool written = wd.get(e.file) != OLD;
    EXPECT_EQ(written, e.written(c)) << e.file << (written ? " was written" : " was left alone");
  }
  const auto out = wd.lines("output.txt");
  ASSERT_FALSE(out.empty());
  EXPECT_EQ(out.back().rfind(" Computation finished at ", 0), 0u) << out.back();
  // The station list with final delays: origin line, then count and stations after an inversion.
  if (c.kout >= 2 && c.invdel != 0) EXPECT_EQ(wd.lines("newstns.txt").size(), inverted(c) ? 10u : 1u);
}

// The events of a synthetic-data run go to the location files, shots included.
TEST(ResultFileContents, SyntheticRunListsShotsWithTheBlasts) {
  WorkDir wd;
  inputs(wd, {"", 2, 2, 0, 0, -1, 0, 4, 1, 1, false});
  ASSERT_EQ(run_limited(wd, QV_EXE), 0) << wd.get(".stderr");
  int headers = 0;
  for (const auto& l : wd.lines("f28.txt"))
    if (l.rfind("990115 ", 0) == 0) ++headers;
  EXPECT_EQ(headers, 2);
  EXPECT_EQ(wd.lines("finalqvxout.txt").size(), 7u);
}

// The fullest case, run by both programs: the same files, stamps aside.
TEST(ResultFileContents, BothProgramsWriteTheSameResultFiles) {
  const Case c{"", 4, 5, 1, 1, 1, 1, 4, 1, 1, true};
  WorkDir a, b;
  inputs(a, c);
  inputs(b, c);
  ASSERT_EQ(run_limited(a, QV_EXE), 0) << a.get(".stderr");
  ASSERT_EQ(run_limited(b, QV_EXE_B), 0) << b.get(".stderr");
  for (const Expect& e : EXPECTS) {
    ASSERT_TRUE(a.exists(e.file)) << e.file;
    EXPECT_EQ(masked(a.get(e.file)), masked(b.get(e.file))) << e.file;
  }
  EXPECT_EQ(masked(a.get("output.txt")), masked(b.get("output.txt")));
}

std::string name_of(const ::testing::TestParamInfo<Case>& info) {
  std::string n;
  for (const char* p = info.param.what; *p; ++p) n += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
  return n;
}

// kout kout2 kout3 ires nitmax invdel neqs nbls nsht fixed
INSTANTIATE_TEST_SUITE_P(
    Switches, ResultFiles,
    ::testing::Values(Case{"kout 0 location only", 0, 2, 0, 0, 0, 0, 4, 1, 1, false},
                      Case{"kout 1 short file only", 1, 2, 0, 0, 0, 0, 4, 1, 1, false},
                      Case{"kout 2 location files", 2, 2, 0, 0, 0, 0, 4, 1, 1, false},
                      Case{"kout 2 station delays without inversion", 2, 2, 0, 0, 0, 1, 4, 1, 1, false},
                      Case{"kout 4 resolution switches without inversion", 4, 5, 0, 1, 0, 1, 4, 1, 1, true},
                      Case{"kout3 1 travel time file", 2, 1, 1, 0, 0, 0, 4, 1, 1, false},
                      Case{"earthquakes only", 2, 2, 0, 0, 0, 0, 4, 0, 0, false},
                      Case{"blasts and shots only", 2, 2, 0, 0, 0, 0, 0, 1, 1, false},
                      Case{"synthetic run", 2, 2, 0, 0, -1, 0, 4, 1, 1, false},
                      Case{"synthetic run earthquakes only", 2, 2, 0, 0, -1, 0, 4, 0, 0, false},
                      Case{"synthetic run shots only", 3, 2, 0, 0, -1, 0, 0, 0, 1, false},
                      Case{"inversion kout 1", 1, 2, 0, 0, 1, 0, 4, 1, 1, false},
                      Case{"inversion kout 2", 2, 2, 0, 0, 1, 0, 4, 1, 1, false},
                      Case{"inversion kout 4 delays", 4, 2, 0, 0, 2, 1, 4, 1, 1, false},
                      Case{"inversion ires 1 grid files", 3, 5, 0, 1, 1, 0, 4, 1, 1, false},
                      Case{"inversion ires 1 kout2 4", 3, 4, 0, 1, 1, 0, 4, 1, 1, true},
                      Case{"inversion ires 2 fixed node", 2, 5, 0, 2, 1, 1, 4, 1, 1, true},
                      Case{"inversion ires 2 no fixed node", 2, 5, 0, 2, 1, 0, 4, 1, 1, false},
                      Case{"inversion ires 3 kout 0", 0, 5, 0, 3, 1, 0, 4, 1, 1, true},
                      Case{"inversion earthquakes only", 4, 5, 0, 1, 1, 1, 4, 0, 0, true}),
    name_of);

}  // namespace
