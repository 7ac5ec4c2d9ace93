// The per-event reports of a whole run of the example with every one of them asked for
// (kout 5: listing, summary lines and ellipses; kout2 1: residual tables and
// "residuals.txt"), written alike by both builds.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>

#include "../support/workdir.h"

using testing_support::WorkDir;
namespace fs = std::filesystem;

namespace {

// The example with the first control record asking for every per-event report, and
// record 4 for two inversion steps (the example itself only locates).
void example_with_all_reports(const WorkDir& wd) {
  const fs::path src = fs::path(QV_SOURCE_DIR) / "examples" / "basic";
  for (const auto& e : fs::directory_iterator(src)) fs::copy_file(e.path(), wd.path() / e.path().filename());
  std::string cntl = wd.get("CNTL");
  cntl.replace(0, cntl.find('\n'), "4 1 1 1.0 5 1 0");
  cntl.replace(cntl.find("0 2 0 0.0005"), 5, "0 2 2");  // ires, i3d, nitmax
  wd.put("CNTL", cntl);
}

// Dates and times of day replaced by fixed marks.
std::string stamps_masked(const std::string& text) {
  static const std::regex date(R"(\d\d-[A-Z][a-z][a-z]-\d{4})"), clock(R"(\d\d:\d\d:\d\d)");
  return std::regex_replace(std::regex_replace(text, date, "DD-Mon-YYYY"), clock, "hh:mm:ss");
}

long count_lines_starting(const std::vector<std::string>& lines, const std::string& head) {
  return std::count_if(lines.begin(), lines.end(), [&](const std::string& l) { return l.rfind(head, 0) == 0; });
}

TEST(ReportsRun, BothBuildsWriteTheSameReports) {
  WorkDir a, b;
  example_with_all_reports(a);
  example_with_all_reports(b);
  ASSERT_EQ(a.run(QV_EXE), 0) << a.get(".stderr");
  ASSERT_EQ(b.run(QV_EXE_B), 0) << b.get(".stderr");
  for (const auto& e : fs::directory_iterator(a.path())) {
    const std::string n = e.path().filename().string();
    EXPECT_EQ(stamps_masked(a.get(n)), stamps_masked(b.get(n))) << n;
  }
  // Three passes (nitmax 2) of four earthquakes: the header before slot 1 each time.
  const auto summary = a.lines("summary.txt");
  ASSERT_EQ(summary.size(), 3u * (2 + 4));
  EXPECT_EQ(count_lines_starting(summary, " iteration step="), 3);
  for (const auto& l : summary)
    if (l.rfind(" ", 0) != 0) EXPECT_EQ(l.size(), 96u) << l;
  // The last pass: four earthquakes and the blast listed, the title once at the top; every
  // event's residual tables, the shot's under its own title.
  const auto list = a.lines("hypo71list.txt");
  EXPECT_EQ(count_lines_starting(list, " AZIM and TOA"), 1);
  EXPECT_EQ(list.at(1).rfind(" AZIM and TOA", 0), 0u);
  EXPECT_EQ(count_lines_starting(list, "  DATE    ORIGIN"), 5);
  const auto res = a.lines("residuals.txt");
  EXPECT_EQ(count_lines_starting(res, "0 residuals and weights(parsep)"), 5);
  EXPECT_EQ(count_lines_starting(res, "0 residuals and weights(medder) for event=   6"), 1);
}

}  // namespace
