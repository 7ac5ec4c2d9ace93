// In-process tests of the input readers: a fresh working directory, zeroed records, and
// the lines of the files written there.
#pragma once
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/workdir.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

class InputTest : public ::testing::Test {
 protected:
  testing_support::WorkDir wd;
  testing_support::InDir in{wd.path()};
  void SetUp() override { reset(); }
  void TearDown() override { close_all_files(); }

  // Lines of a file after every file has been closed.
  std::vector<std::string> lines(const std::string& name) {
    close_all_files();
    return wd.lines(name);
  }
  // Runs f; returns the exit status of the stop it ends with, or -1 when it returns.
  template <class F>
  static int status_of(F f) {
    try {
      f();
    } catch (const RunStop& s) {
      return s.status;
    }
    return -1;
  }
  // Runs f; returns the reason of the fatal stop (status 3) it ends with, "" otherwise.
  template <class F>
  static std::string reason_of(F f) {
    try {
      f();
    } catch (const RunStop& s) {
      return s.status == STATUS_STOPPED ? s.reason : "status " + std::to_string(s.status);
    }
    return {};
  }
};

// Lines a..b (0-based, inclusive) of v, or the lines from a to the end.
inline std::vector<std::string> slice(const std::vector<std::string>& v, std::size_t a, std::size_t b = ~std::size_t(0)) {
  std::vector<std::string> out;
  for (std::size_t i = a; i < v.size() && i <= b; ++i) out.push_back(v[i]);
  return out;
}
