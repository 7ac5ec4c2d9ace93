// In-process tests of the end-of-run reports: a fresh working directory, zeroed records,
// a simple frame, and file lines with the stamps masked.
#pragma once
#include <regex>
#include <string>
#include <vector>

#include "../driver/input_fixture.h"

class ReportTest : public InputTest {
 protected:
  void SetUp() override {
    InputTest::SetUp();
    // A frame of 1 km per minute both ways, unrotated, origin at 0 N 0 W: near the origin
    // y is minutes of latitude and, on the equator, x minutes of longitude.
    SHORTD.kmlat = 1.0f;
    SHORTD.kmlon = 1.0f;
    SHORTD.cosrot = 1.0f;
  }
  // Lines of a file, dates and times of day replaced by fixed marks.
  std::vector<std::string> masked(const std::string& name) {
    static const std::regex date(R"(\d\d-[A-Z][a-z][a-z]-\d\d(\d\d)?)");
    static const std::regex clock(R"(\d\d:\d\d:\d\d)");
    std::vector<std::string> out;
    for (const auto& l : lines(name)) out.push_back(std::regex_replace(std::regex_replace(l, date, "DATE"), clock, "TIME"));
    return out;
  }
};
