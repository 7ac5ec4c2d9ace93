// Run output with its time stamps masked, for comparing the files of two runs.
#pragma once
#include <regex>
#include <string>

namespace testing_support {

// A file's text with dates and times of day replaced by fixed marks.
inline std::string masked(const std::string& text) {
  static const std::regex date(R"(\d\d-[A-Z][a-z][a-z]-\d\d\d\d)");
  static const std::regex clock(R"(\d\d:\d\d:\d\d)");
  return std::regex_replace(std::regex_replace(text, date, "DD-Mon-YYYY"), clock, "hh:mm:ss");
}

}  // namespace testing_support
