// Ending the run: every stop unwinds to main, which closes the files and returns the status.
#pragma once
#include <string>
#include <string_view>

// Exit statuses of the program.
constexpr int STATUS_DONE = 0;          // the run ended with its final reports
constexpr int STATUS_FILE = 1;          // a file missing, unreadable or not written
constexpr int STATUS_USAGE = 2;         // arguments given
constexpr int STATUS_STOPPED = 3;       // a fatal condition of the input or a capacity limit
constexpr int STATUS_NONE_LOCATED = 4;  // every announced event was dropped

struct RunStop {
  int status;
  std::string reason;  // for STATUS_STOPPED: a few words, printed on standard error by main
};

// A fatal condition, after the caller has written its message where the program writes
// it: the run ends with status 3, and main adds one line on standard error,
// "quelvox14: stopped: <reason> (see output.txt)".
[[noreturn]] void STOP(const std::string& reason);

// Stop the run with the given status (its message already written).
[[noreturn]] void STOP(int status);

// A file error without a recovery: message on standard error naming the file and the
// record, then exit status 1. record <= 0 leaves the record number out.
[[noreturn]] void file_error(const std::string& file, long record, const std::string& what);

// One line on standard error (the line end added), written in the calling thread's turn:
// an event read or located ahead of its turn holds it with its other effects.
void error_line(const std::string& line);

// Text of a record quoted in a message: its first 100 characters, "..." after a cut.
std::string clipped(std::string_view text);
