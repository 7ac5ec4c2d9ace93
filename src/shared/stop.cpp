/*
 * Ends a run by throwing RunStop and puts error lines out through in_order.
 */
#include "shared/stop.h"

#include <cstdio>

#include "shared/in_order.h"

void STOP(const std::string& reason) { throw RunStop{STATUS_STOPPED, reason}; }

void STOP(int status) { throw RunStop{status, {}}; }

void error_line(const std::string& line) {
  // The line is captured by copy, since a held step may run after the caller's string is gone.
  in_order([line] { std::fprintf(stderr, "%s\n", line.c_str()); });
}

void file_error(const std::string& file, long record, const std::string& what) {
  // Both forms begin with the quote that closes the file name.
  const std::string place = record > 0 ? "\", record " + std::to_string(record) + ": " : "\": ";
  error_line("quelvox14: file \"" + file + place + what);
  throw RunStop{STATUS_FILE, {}};
}

std::string clipped(std::string_view text) {
  constexpr std::size_t LIMIT = 100;
  if (text.size() <= LIMIT) return std::string(text);
  return std::string(text.substr(0, LIMIT)) + "...";
}
