#include "shared/stop.h"

#include <cstdio>

#include "shared/in_order.h"

void STOP(int status) { throw RunStop{status}; }

void file_error(const std::string& file, long record, const std::string& what) {
  std::string msg = "quelvox14: file \"" + file + "\"";
  if (record > 0) msg += ", record " + std::to_string(record);
  msg += ": " + what + "\n";
  // A thread locating ahead of its turn holds the message with its other output.
  in_order([msg] { std::fputs(msg.c_str(), stderr); });
  throw RunStop{1};
}

std::string clipped(std::string_view text) {
  constexpr std::size_t LIMIT = 100;
  if (text.size() <= LIMIT) return std::string(text);
  return std::string(text.substr(0, LIMIT)) + "...";
}
