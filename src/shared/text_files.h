// The open text files and the walk over the items of one read or write (internal to the
// text-record reader and writer).
#pragma once
#include <cstdio>
#include <string>
#include <string_view>

#include <vector>

#include "shared/in_order.h"
#include "shared/textio.h"

struct TextFile {
  std::string name;
  std::FILE* f = nullptr;
  bool writable = false;   // opened for reading only until the first record is written
  bool absent = false;     // opened with status unknown while missing: created by the first write
  bool read_absent = false;  // a read met the missing file: the close leaves it uncreated
  bool input = false;        // an input file: never created, whatever ends the run
  bool failed = false;       // a read or write of it failed and was reported
  enum Mode { IDLE, READING, WRITING } mode = IDLE;
  long recno = 0;          // records read since the open or the last rewind
  long written = 0;        // records written since then
  char* line = nullptr;    // the current record (getline buffer)
  std::size_t cap = 0;
  std::string_view rec;    // the current record without its line end
  std::string short_read;  // the first free-form read that took values from a line after
                           // one holding too few, for the message at the end of the file
};

// The open file of that name, opened with status unknown when it is not open yet.
TextFile& FILE_FOR(std::string_view name);
// Takes the next record into rec; false at the end of the file.
bool NEXT_RECORD(TextFile& t);
// Writes one record; the first after an open or a rewind ends the file there.
void PUT_RECORD(TextFile& t, std::string_view rec);
// A read without recovery that found no record: "missing" when the file does not exist,
// else the end of the file (what tells which items were left without a value).
[[noreturn]] void END_OF_FILE(const TextFile& t, const std::string& what);
// A record that cannot be read, without recovery: the message names the file and the line
// as an editor numbers it (0: none), then exit status 1.
[[noreturn]] void READ_ERROR(const std::string& file, long line, const std::string& what);

// Records for a file held by the calling thread (see in_order.h); written, opening the
// file if need be, when they are replayed.
void hold_records(std::string_view name, std::vector<std::string> recs);

// Opens text (records ending in line ends) for reading as the file of that name: what the
// calling thread wrote to that file while its records are held.
void open_in_memory(std::string_view name, const std::string& text);

// Where a file being read stands, to read again from there (an event read ahead of its
// turn that must be read into another slot).
struct FilePlace {
  bool open = false;
  long pos = 0, recno = 0;
  TextFile::Mode mode = TextFile::IDLE;
};
FilePlace file_place(std::string_view name);
void return_to_place(std::string_view name, const FilePlace& p);

// The elements of an item list, one after another.
struct ItemWalk {
  const Item* it;
  int n;
  int k = 0;      // current item
  int e = 0;      // element within it
  int count = 0;  // elements passed so far

  ItemWalk(const Item* items, int ni) : it(items), n(ni) { skip_empty(); }
  bool done() const { return k >= n; }
  Item::Kind kind() const { return it[k].kind; }
  int len() const { return it[k].len; }
  void* ptr() const {
    char* base = static_cast<char*>(it[k].p);
    switch (it[k].kind) {
      case Item::INT: return base + sizeof(int) * e;
      case Item::REAL: return base + sizeof(float) * e;
      case Item::DOUBLE: return base + sizeof(double) * e;
      default: return base + std::size_t(it[k].len) * e;
    }
  }
  void next() {
    ++count;
    if (++e >= it[k].n) {
      e = 0;
      ++k;
      skip_empty();
    }
  }
  void skip_empty() {
    while (k < n && it[k].n <= 0) ++k;
  }
};

// "wtsp (a real)" for messages, with the names in force, else "item 3 (a real)".
std::string item_name(const ItemWalk& w);
// " of record 2": what the names in force say the read takes, or nothing.
std::string read_what();
// Starts a read: the lines of the names in force are cleared.
void start_read();
// Notes the line from which the current element takes its value, and the fault of a field.
void note_line(const ItemWalk& w, long line);
void note_fault(const ItemWalk& w, long line, int first, int last, std::string_view text);
