// Whole runs of the built programs in temporary working directories.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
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

void copy_example(const WorkDir& wd) {
  const fs::path src = fs::path(QV_SOURCE_DIR) / "examples" / "basic";
  for (const auto& e : fs::directory_iterator(src)) fs::copy_file(e.path(), wd.path() / e.path().filename());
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

// Without "CNTL" the open creates it empty and the first read meets the end of the file.
TEST(ExampleRun, MissingControlFileIsAFileError) {
  WorkDir wd;
  EXPECT_EQ(run_limited(wd, QV_EXE), 1);
  EXPECT_NE(wd.get(".stderr").find("\"CNTL\""), std::string::npos) << wd.get(".stderr");
  EXPECT_TRUE(wd.exists("CNTL"));
  const auto out = wd.lines("output.txt");
  ASSERT_EQ(out.size(), 11u);  // the start stamp and the program banner
  EXPECT_EQ(out[0].rfind(" Computation began at ", 0), 0u);
  EXPECT_EQ(out[10], "       Psuedo-bending; Allows less curvature \"moho\" for initial arcuate paths.");
}

// A directory holding only "CNTL": the control file is echoed, then the station list,
// created empty by its open, ends the run as a file error.
TEST(ExampleRun, ControlFileAloneEndsAtTheStationList) {
  WorkDir wd;
  std::ifstream f(fs::path(QV_SOURCE_DIR) / "examples" / "basic" / "CNTL");
  std::string cntl((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(cntl.empty());
  wd.put("CNTL", "0 0 0" + cntl.substr(cntl.find(" 1.0 3 1 0")));  // no events: nothing else to read
  EXPECT_EQ(run_limited(wd, QV_EXE), 1) << wd.get(".stderr");
  EXPECT_NE(wd.get(".stderr").find("\"stns\""), std::string::npos) << wd.get(".stderr");
  const std::string out = wd.get("output.txt");
  EXPECT_NE(out.find("   2  1.30 0.0005    10         5\n"), std::string::npos);
  EXPECT_EQ(out.find("iteration step"), std::string::npos);
}

}  // namespace
