// Ending the run: every stop unwinds to main, which closes the files and returns the status.
#pragma once
#include <string>
#include <string_view>

struct RunStop {
  int status;
};

// Stop the run after the caller has written its message (exit status 0 unless given).
[[noreturn]] void STOP(int status = 0);

// A file error without a recovery: message on standard error naming the file and the
// record, then exit status 1. record <= 0 leaves the record number out.
[[noreturn]] void file_error(const std::string& file, long record, const std::string& what);

// One line on standard error (the line end added), written in the calling thread's turn:
// an event read or located ahead of its turn holds it with its other effects.
void error_line(const std::string& line);

// Text of a record quoted in a message: its first 100 characters, "..." after a cut.
std::string clipped(std::string_view text);
