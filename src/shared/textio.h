// Text records: files opened by fixed name, fixed-column reads and writes under the
// program's layout notation, free-form reads and writes, and text buffers.
//
//   write("output.txt", "(1X, I3, I5, I6)", kout, kout2, kout3);
//   read("MOD", "(20F7.2)", range(&VMOD3D.vel(1, j, k), nx));
//   if (try_read("stns", "(2X, A4, I2, 1X, F5.2)", name, d, m) != RdStat::ok) ...
//
// Layout notation: I, Iw.m, Fw.d, Ew.d, A, Aw, nX, Tc, /, "text", n(...) and repeat
// counts before descriptors, separated by commas. A double quote inside a literal text is
// written twice: the text  less curvature "moho" for  stands in a layout as
//   "less curvature ""moho"" for "   (in C++ source: "\"less curvature \"\"moho\"\" for \"").
// When items remain at the end of the layout, the next record begins and the layout is
// taken up again at its last top-level group (with that group's repeat count), or at its
// beginning when it has none.
//
// Written forms:
//   Fw.d  the exact value rounded to nearest, ties to even; the zero before the point only
//         when it fits; a value that rounds to zero has no minus sign; NaN, Inf, -Inf as words.
//   Ew.d  [-]0.ddd E+xx; an exponent beyond two digits is written 0.ddd+xxx.
//   nX    moves n columns right, blank-filling up to there (a trailing nX gives n blanks);
//         Tc moves to column c; characters written after a move left overwrite.
//   free  one leading blank; integers in 12 columns; reals in 15 columns with 7 significant
//         digits, fixed-point for 0.1 <= |v| < 1e7 (1234567., 0.1234567, 0.000000 for zero),
//         else 0.ddddddd E+xx; a new record before an item that would reach column 80.
// Read forms: blanks inside numeric fields count as nothing; an exponent is written with
// E, D or its sign alone (1.5-1); free-form texts may stand in quotes (a doubled quote
// inside stands for one).
// An item whose type does not fit its descriptor (I for integers, F and E for reals, A for
// texts), or a layout that cannot be parsed, ends the run with a message (status 1).
// Files are named by the text without its trailing blanks. A read or write of a file that
// is not open opens it with status unknown first.
#pragma once
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

#include "shared/table.h"

// Outcome of a read that names its own recovery.
enum class RdStat { ok, eof, bad };

// What a read leaves to its caller: nothing (the end of the file and a value that does not
// convert end the run, status 1), the end of the file, a value that does not convert, or both.
enum class Recover : std::uint8_t { none, end, bad, all };
// Whether a read with that recovery returns at the end of the file, or on a value that
// does not convert, instead of ending the run.
inline bool returns_at_end(Recover r) { return r == Recover::end || r == Recover::all; }
inline bool returns_on_bad(Recover r) { return r == Recover::bad || r == Recover::all; }

// One element (or a run of n consecutive elements) of a read or write list.
struct Item {
  enum Kind : std::uint8_t { INT, REAL, DOUBLE, TEXT };
  Kind kind;
  void* p;   // first element
  int n;     // number of elements
  int len;   // TEXT: characters per element
};

// A run of n consecutive table elements, for example a row of node values.
template <class T>
struct Range {
  T* p;
  int n;
};
template <class T>
Range<T> range(T* p, int n) { return Range<T>{p, n}; }

// An integer whose storage holds four characters of text (the hour and day fields).
struct IntText {
  int* p;
};
inline IntText as_text(int& v) { return IntText{&v}; }

inline Item make_item(const int& v) { return {Item::INT, const_cast<int*>(&v), 1, 0}; }
inline Item make_item(const float& v) { return {Item::REAL, const_cast<float*>(&v), 1, 0}; }
inline Item make_item(const double& v) { return {Item::DOUBLE, const_cast<double*>(&v), 1, 0}; }
template <int N>
Item make_item(const Text<N>& t) { return {Item::TEXT, const_cast<char*>(t.c), 1, N}; }
inline Item make_item(const std::string& s) { return {Item::TEXT, const_cast<char*>(s.data()), 1, int(s.size())}; }
inline Item make_item(const char* s);  // literal text items (writes only)
inline Item make_item(IntText t) { return {Item::TEXT, t.p, 1, 4}; }
inline Item make_item(Range<int> r) { return {Item::INT, r.p, r.n, 0}; }
inline Item make_item(Range<float> r) { return {Item::REAL, r.p, r.n, 0}; }
inline Item make_item(Range<const int> r) { return {Item::INT, const_cast<int*>(r.p), r.n, 0}; }
inline Item make_item(Range<const float> r) { return {Item::REAL, const_cast<float*>(r.p), r.n, 0}; }
template <int N>
Item make_item(Range<Text<N>> r) { return {Item::TEXT, r.p->c, r.n, N}; }

// Files, by their fixed names in the working directory.
void open_file(std::string_view name, bool old = false);  // old: the file must exist
// An input file, opened with status unknown: a missing one is read as empty and never created.
void open_input(std::string_view name);
void rewind_file(std::string_view name);
void close_file(std::string_view name);
bool close_all_files();  // end of the run: everything still open, records complete;
                         // false (after a message on standard error) when writing failed
bool file_is_open(std::string_view name);
// Opened while missing and not written since: an input that is not there.
bool file_is_missing(std::string_view name);
// Number of the record last read from an open file (0 before the first).
long file_record(std::string_view name);
// Writes out the records written so far, so that a long run can be followed as it goes.
void flush_file(std::string_view name);

// Non-template cores.
void write_items(std::string_view file, std::string_view layout, const Item* it, int n);
std::string records_items(std::string_view file, std::string_view layout, const Item* it, int n);
RdStat read_items(std::string_view file, std::string_view layout, const Item* it, int n, Recover recover);
void write_free_items(std::string_view file, const Item* it, int n);
RdStat read_free_items(std::string_view file, const Item* it, int n, Recover recover);
RdStat read_buf_items(std::string_view buf, std::string_view layout, const Item* it, int n);
void write_buf_items(char* buf, int len, std::string_view layout, const Item* it, int n);
// Console (standard output) free-form record.
void write_console_free_items(const Item* it, int n);

// Fixed-column write: one or more records.
template <class... A>
void write(std::string_view file, std::string_view layout, const A&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  write_items(file, layout, it, int(sizeof...(A)));
}
// The records that write(file, layout, ...) writes, each with its line end, written nowhere.
template <class... A>
std::string records_text(std::string_view file, std::string_view layout, const A&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  return records_items(file, layout, it, int(sizeof...(A)));
}
// Fixed-column read without recovery: end of file or a bad field ends the run (status 1).
template <class... A>
void read(std::string_view file, std::string_view layout, A&&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  read_items(file, layout, it, int(sizeof...(A)), Recover::none);
}
// Fixed-column read whose caller handles the end of the file and bad fields.
template <class... A>
RdStat try_read(std::string_view file, std::string_view layout, A&&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  return read_items(file, layout, it, int(sizeof...(A)), Recover::all);
}
// Fixed-column read whose caller handles the end of the file (false); a bad field ends
// the run (status 1).
template <class... A>
bool read_or_end(std::string_view file, std::string_view layout, A&&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  return read_items(file, layout, it, int(sizeof...(A)), Recover::end) == RdStat::ok;
}
template <class... A>
void write_free(std::string_view file, const A&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  write_free_items(file, it, int(sizeof...(A)));
}
template <class... A>
void read_free(std::string_view file, A&&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  read_free_items(file, it, int(sizeof...(A)), Recover::none);
}
template <class... A>
RdStat try_read_free(std::string_view file, A&&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  return read_free_items(file, it, int(sizeof...(A)), Recover::all);
}
// Free-form read whose caller handles a value that does not convert (false); the end of
// the file ends the run (status 1).
template <class... A>
bool read_free_converts(std::string_view file, A&&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  return read_free_items(file, it, int(sizeof...(A)), Recover::bad) == RdStat::ok;
}
// Read a text buffer (one record) under a layout; bad fields return RdStat::bad, a layout
// that needs a second record RdStat::eof.
template <class... A>
RdStat read_buf(std::string_view buf, std::string_view layout, A&&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  return read_buf_items(buf, layout, it, int(sizeof...(A)));
}
// Fill a buffer of len characters with blanks, then write under a layout (one record that
// fits the buffer; more is a programming error that ends the run).
template <int N, class... A>
void write_buf(Text<N>& buf, std::string_view layout, const A&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  write_buf_items(buf.c, N, layout, it, int(sizeof...(A)));
}
template <class... A>
void write_console_free(const A&... a) {
  const Item it[] = {make_item(a)..., Item{}};
  write_console_free_items(it, int(sizeof...(A)));
}

// Names for the messages about the reads made while it lives (the innermost one counts):
// what one read takes ("record 2", "the P velocities of layer 1, row 3") and the name of
// each item ("wtsp"). An element of a range is named with its number after the item's
// name ("xgrid(3)"), or in place of a '#' in it ("node (#, 3, 1)"). It also keeps the line
// of the file from which each element of the last read took its value.
class ReadNames {
 public:
  ReadNames(std::string what, std::initializer_list<const char*> items);
  ~ReadNames();
  ReadNames(const ReadNames&) = delete;
  ReadNames& operator=(const ReadNames&) = delete;

  // Line of element e (0-based, over all items) of the last read; 0 when it took none.
  long line(int e) const { return e >= 0 && e < int(lines.size()) ? lines[std::size_t(e)] : 0; }
  // The name of element e of item k.
  std::string item(int k, int e) const;

  std::string what;
  std::vector<std::string> items;
  std::vector<long> lines;

 private:
  ReadNames* outer_;
};
// The names in force on this thread, nullptr when none are.
ReadNames* read_names();

// The field of the last read on this thread that did not convert: where it stands and what
// it holds (also for reads with a recovery, so that a caller can name the field itself).
struct ReadFault {
  long line = 0;        // line of the file (0 for a text buffer)
  int first = 0, last = 0;  // columns of the field (1-based; free form: first = last = start)
  int item = 0;         // item (0-based) of the read list
  std::string text;     // the characters found
};
const ReadFault& last_read_fault();

inline Item make_item(const char* s) {
  int n = 0;
  while (s[n]) ++n;
  return {Item::TEXT, const_cast<char*>(s), 1, n};
}
