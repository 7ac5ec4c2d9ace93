#include "shared/stop.h"

#include <cstdio>

void STOP(int status) { throw RunStop{status}; }

void file_error(const std::string& file, long record, const std::string& what) {
  if (record > 0)
    std::fprintf(stderr, "quelvox14: file \"%s\", record %ld: %s\n", file.c_str(), record, what.c_str());
  else
    std::fprintf(stderr, "quelvox14: file \"%s\": %s\n", file.c_str(), what.c_str());
  throw RunStop{1};
}

std::string clipped(std::string_view text) {
  constexpr std::size_t LIMIT = 100;
  if (text.size() <= LIMIT) return std::string(text);
  return std::string(text.substr(0, LIMIT)) + "...";
}
