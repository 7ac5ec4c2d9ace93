// Whole runs of the built programs in temporary working directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/workdir.h"

using testing_support::WorkDir;
namespace fs = std::filesystem;

namespace {

// Run a program in a directory with limits on time and file size, so that a run that does
// not end fails the test instead of filling the disk; returns the exit status.
int run_limited(const WorkDir& wd, const std::string& exe) {
  const std::string cmd = "cd '" + wd.path().string() + "' && ulimit -f 100000 && timeout 120 '" + exe +
                          "' < /dev/null > .stdout 2> .stderr";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

const fs::path EXAMPLE = fs::path(QV_SOURCE_DIR) / "examples" / "basic";
const fs::path EXPECTED = fs::path(QV_SOURCE_DIR) / "tests" / "e2e" / "expected" / "basic";

void copy_example(const WorkDir& wd) {
  for (const auto& e : fs::directory_iterator(EXAMPLE)) fs::copy_file(e.path(), wd.path() / e.path().filename());
}

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// A file's text with dates and times of day replaced by fixed marks.
std::string masked(const std::string& text) {
  static const std::regex date(R"(\d\d-[A-Z][a-z][a-z]-\d\d\d\d)");
  static const std::regex clock(R"(\d\d:\d\d:\d\d)");
  return std::regex_replace(std::regex_replace(text, date, "DD-Mon-YYYY"), clock, "hh:mm:ss");
}

std::vector<std::string> file_names(const WorkDir& wd) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(wd.path())) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ExampleRun, BothBuildsWriteTheSameFiles) {
  WorkDir a, b;
  copy_example(a);
  copy_example(b);
  ASSERT_EQ(run_limited(a, QV_EXE), 0) << a.get(".stderr");
  ASSERT_EQ(run_limited(b, QV_EXE_B), 0) << b.get(".stderr");
  EXPECT_EQ(a.get(".stderr"), "");
  const auto names = file_names(a);
  ASSERT_EQ(names, file_names(b));
  for (const auto& n : names) EXPECT_EQ(masked(a.get(n)), masked(b.get(n))) << n;
  EXPECT_NE(a.get("output.txt").find(" iteration step  0; hypocenter adjustments"), std::string::npos);
}

// The example's run compared whole with the files kept under tests/e2e/expected/basic (time
// stamps masked; the note beside them says how they were made), for both programs.
TEST(ExampleRun, WritesTheExpectedFiles) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(EXPECTED)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  ASSERT_FALSE(names.empty());
  for (const std::string exe : {QV_EXE, QV_EXE_B}) {
    SCOPED_TRACE(exe);
    WorkDir wd;
    copy_example(wd);
    ASSERT_EQ(run_limited(wd, exe), 0) << wd.get(".stderr");
    EXPECT_EQ(wd.get(".stdout") + wd.get(".stderr"), "");
    std::vector<std::string> written;
    for (const auto& n : file_names(wd))
      if (n[0] != '.' && !fs::exists(EXAMPLE / n)) written.push_back(n);
    EXPECT_EQ(written, names);
    for (const auto& n : names) EXPECT_EQ(testing_support::masked(wd.get(n)), read_file(EXPECTED / n)) << n;
  }
}

// The expected listing is that of a sound location run: no warning or overflowing field,
// and every event within 0.15 km of the position its times were computed from.
TEST(ExampleRun, ExpectedLocationsAgreeWithTheTrueHypocentres) {
  const std::string out = read_file(EXPECTED / "output.txt");
  EXPECT_EQ(out.find("****"), std::string::npos);
  EXPECT_EQ(out.find("iteration step  1"), std::string::npos);  // one pass, no inversion
  std::istringstream truth(read_file(EXAMPLE / "hypocentres.true"));
  const std::size_t title = out.find("FINAL LOCATIONS");
  ASSERT_NE(title, std::string::npos);
  std::istringstream listing(out.substr(title));
  std::string line;
  for (int skip = 0; skip < 3; ++skip) std::getline(listing, line);
  int events = 0;
  static const std::regex position(R"(x=(\S+) y=(\S+) z=(\S+))");
  for (std::string t; std::getline(truth, t); ++events) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(t, m, position)) << t;
    ASSERT_TRUE(std::getline(listing, line));
    SCOPED_TRACE(t + "\n" + line);
    for (int c = 0; c < 3; ++c)  // x, y, z in columns 68-74, 75-81, 82-88
      EXPECT_NEAR(std::stod(line.substr(67 + 7 * c, 7)), std::stod(m[c + 1]), 0.15);
  }
  EXPECT_EQ(events, 6);
  std::getline(listing, line);
  EXPECT_EQ(line.rfind("RMSALL:", 0), 0u) << line;
}

// Without "CNTL" there is no run: one line on standard error, status 1, and nothing created.
TEST(ExampleRun, MissingControlFileCreatesNothing) {
  WorkDir wd;
  EXPECT_EQ(run_limited(wd, QV_EXE), 1);
  EXPECT_EQ(wd.get(".stderr"),
            "quelvox14: file \"CNTL\": missing: no control file in this directory, nothing done\n");
  EXPECT_EQ(file_names(wd), (std::vector<std::string>{".stderr", ".stdout"}));
}

// -h or --help: the usage text on standard output, status 0. Any other argument: the same
// text on standard error, status 2. Either way the directory stays as it was.
TEST(ExampleRun, ArgumentsGiveUsageAndTouchNothing) {
  struct Case {
    const char* args;
    int status;
    bool on_stdout;
  };
  const Case cases[] = {{"--help", 0, true}, {"-h", 0, true}, {"CNTL", 2, false}, {"-x", 2, false},
                        {"--help CNTL", 2, false}};
  for (const Case& k : cases) {
    SCOPED_TRACE(k.args);
    WorkDir wd;
    copy_example(wd);
    const auto before = file_names(wd);
    const std::string cmd = "cd '" + wd.path().string() + "' && '" + QV_EXE + "' " + k.args + " > .stdout 2> .stderr";
    const int rc = std::system(cmd.c_str());
    EXPECT_EQ(WIFEXITED(rc) ? WEXITSTATUS(rc) : -1, k.status);
    const std::string text = wd.get(k.on_stdout ? ".stdout" : ".stderr");
    EXPECT_EQ(text.rfind("usage: quelvox14", 0), 0u) << text;
    EXPECT_NE(text.find("CNTL"), std::string::npos);
    EXPECT_NE(text.find("docs/input-files.md describes every record of the input files.\n"), std::string::npos);
    EXPECT_TRUE(text.ends_with("input files.\n")) << text;
    EXPECT_NE(text.find("README.md"), std::string::npos);
    EXPECT_EQ(wd.get(k.on_stdout ? ".stderr" : ".stdout"), "");
    auto after = file_names(wd);
    std::erase(after, ".stdout");
    std::erase(after, ".stderr");
    EXPECT_EQ(after, before);
  }
}

// A directory holding only "CNTL": the control file is echoed, then the missing station
// list ends the run as a file error, and no "stns" is left behind.
TEST(ExampleRun, ControlFileAloneEndsAtTheStationList) {
  WorkDir wd;
  const std::string cntl = read_file(EXAMPLE / "CNTL");
  ASSERT_FALSE(cntl.empty());
  wd.put("CNTL", "0 0 0" + cntl.substr(cntl.find(" 1.0 3 1 0")));  // no events: nothing else to read
  EXPECT_EQ(run_limited(wd, QV_EXE), 1) << wd.get(".stderr");
  EXPECT_EQ(wd.get(".stderr"), "quelvox14: file \"stns\": missing: the file does not exist\n");
  EXPECT_FALSE(wd.exists("stns"));
  const std::string out = wd.get("output.txt");
  EXPECT_NE(out.find("   2  1.30 0.0005    10         5\n"), std::string::npos);
  EXPECT_EQ(out.find("iteration step"), std::string::npos);
  // A second run meets the same missing file, not an empty one.
  EXPECT_EQ(run_limited(wd, QV_EXE), 1);
  EXPECT_EQ(wd.get(".stderr"), "quelvox14: file \"stns\": missing: the file does not exist\n");
}

// The example with "MOD" or with "EQKS" missing: the file is named, nothing of it created.
TEST(ExampleRun, MissingInputsAreNamedAndNotCreated) {
  struct Case {
    const char* file;
    const char* err;
  };
  const Case cases[] = {
      {"MOD", "quelvox14: file \"MOD\": missing: the file does not exist\n"},
      {"EQKS", "quelvox14: file \"EQKS\": missing: the file does not exist, but CNTL announces its events\n"},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.file);
    WorkDir wd;
    copy_example(wd);
    fs::remove(wd.path() / k.file);
    EXPECT_EQ(run_limited(wd, QV_EXE), 1);
    EXPECT_EQ(wd.get(".stderr"), k.err);
    EXPECT_FALSE(wd.exists(k.file));
  }
}

// A byte-order mark before the first line of every input file changes nothing.
TEST(ExampleRun, ByteOrderMarksAreSkipped) {
  WorkDir plain, marked;
  copy_example(plain);
  copy_example(marked);
  for (const char* f : {"CNTL", "stns", "MOD", "EQKS", "BLAS", "SHOT"}) marked.put(f, "\xEF\xBB\xBF" + marked.get(f));
  ASSERT_EQ(run_limited(plain, QV_EXE), 0) << plain.get(".stderr");
  ASSERT_EQ(run_limited(marked, QV_EXE), 0) << marked.get(".stderr");
  for (const char* f : {"output.txt", "itersum.txt", "residuals.txt"})
    EXPECT_EQ(masked(marked.get(f)), masked(plain.get(f))) << f;
}

}  // namespace
