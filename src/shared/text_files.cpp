#include "shared/text_files.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "shared/records.h"
#include "shared/stop.h"

namespace {

// Each thread has a table of its own: a thread locating events ahead of their turn reads
// the files it needs without touching the driver's open files.
thread_local std::vector<std::unique_ptr<TextFile>> files;  // the open files
thread_local TextFile* last = nullptr;                       // the file used last

// A file name without the trailing blanks of the field it was built in.
std::string_view trimmed(std::string_view name) {
  while (!name.empty() && name.back() == ' ') name.remove_suffix(1);
  return name;
}

TextFile* find(std::string_view name) {
  name = trimmed(name);
  if (last && last->name == name) return last;
  for (auto& t : files)
    if (t->name == name) return last = t.get();
  return nullptr;
}

std::string why(int e) { return std::strerror(e); }

// A read or write of an open file failed: the message, once; the close adds nothing to it.
[[noreturn]] void fail(TextFile& t, long record, const std::string& what) {
  t.failed = true;
  file_error(t.name, record, what);
}

// Opens an existing file for reading; it becomes writable with its first record written.
// A missing file is an error when it must exist; otherwise it is created by its first
// write (or by the close when nothing tried to read it), so that reading an input never
// leaves an empty file of that name behind.
TextFile& open_new(std::string_view name, bool old) {
  auto t = std::make_unique<TextFile>();
  t->name = std::string(trimmed(name));
  t->f = std::fopen(t->name.c_str(), "rb");
  if (!t->f) {
    const int e = errno;
    if (e != ENOENT) file_error(t->name, 0, "cannot open the file: " + why(e));
    if (old) file_error(t->name, 0, "missing: the file does not exist");
    t->absent = true;
  } else {
    std::setvbuf(t->f, nullptr, _IOFBF, 1 << 16);
  }
  files.push_back(std::move(t));
  return *(last = files.back().get());
}

// Makes a file writable before its first record: creates a missing one, or reopens an
// existing one for reading and writing at the same position.
void make_writable(TextFile& t) {
  if (t.writable) return;
  if (t.absent) {
    t.f = std::fopen(t.name.c_str(), "w+b");
    if (!t.f) fail(t, 0, "cannot create the file: " + why(errno));
    t.absent = false;
  } else {
    const long pos = std::ftell(t.f);
    std::FILE* g = std::fopen(t.name.c_str(), "r+b");
    if (!g) fail(t, 0, "the file may not be written: " + why(errno));
    std::fclose(t.f);
    t.f = g;
    if (pos < 0 || std::fseek(t.f, pos, SEEK_SET) != 0) fail(t, 0, "cannot write the file: " + why(errno));
  }
  std::setvbuf(t.f, nullptr, _IOFBF, 1 << 16);
  t.writable = true;
}

// Writes out and closes one file; false (with a message) when that fails.
bool close_one(TextFile& t) {
  if (t.absent) {
    // Opened and never written: an output file exists empty after the run; an input, or
    // a file that was looked for and missing, is not created.
    if (t.input || t.read_absent) return true;
    std::FILE* g = std::fopen(t.name.c_str(), "wb");
    const bool ok = g && std::fclose(g) == 0;
    if (!ok) std::fprintf(stderr, "quelvox14: file \"%s\": cannot create the file: %s\n", t.name.c_str(), why(errno).c_str());
    return ok;
  }
  // Only a file written to is checked, and only when no failure of it was reported: a file
  // that was only read has nothing to write out.
  const bool check = t.writable && !t.failed;
  bool ok = true;
  int e = 0;
  if (check && std::fflush(t.f) != 0) {
    ok = false;
    e = errno;
  } else if (check && std::ferror(t.f)) {
    ok = false;
    e = EIO;
  }
  if (std::fclose(t.f) != 0 && check && ok) {
    ok = false;
    e = errno;
  }
  std::free(t.line);
  if (!ok) std::fprintf(stderr, "quelvox14: file \"%s\": writing failed: %s\n", t.name.c_str(), why(e).c_str());
  return ok;
}

void remove_file(TextFile* t) {
  if (last == t) last = nullptr;
  for (std::size_t i = 0; i < files.size(); ++i)
    if (files[i].get() == t) {
      files.erase(files.begin() + long(i));
      return;
    }
}

// Tests start from no open files.
const bool registered = register_reset([] { close_all_files(); });

}  // namespace

void open_in_memory(std::string_view name, const std::string& text) {
  auto t = std::make_unique<TextFile>();
  t->name = std::string(trimmed(name));
  t->f = text.empty() ? std::fopen("/dev/null", "rb") : fmemopen(const_cast<char*>(text.data()), text.size(), "rb");
  if (!t->f) file_error(t->name, 0, "cannot open the file: " + why(errno));
  files.push_back(std::move(t));
  last = files.back().get();
}

void open_file(std::string_view name, bool old) {
  if (!find(name)) open_new(name, old);
}

void open_input(std::string_view name) {
  TextFile* t = find(name);
  (t ? *t : open_new(name, false)).input = true;
}

void rewind_file(std::string_view name) {
  TextFile* t = find(name);
  if (!t) return;
  if (t->mode == TextFile::WRITING && std::fflush(t->f) != 0) fail(*t, 0, "writing failed: " + why(errno));
  if (t->f) std::rewind(t->f);
  t->mode = TextFile::IDLE;
  t->recno = 0;
  t->written = 0;
}

void close_file(std::string_view name) {
  TextFile* t = find(name);
  if (!t) return;
  const bool ok = close_one(*t);
  remove_file(t);
  if (!ok) STOP(1);
}

bool close_all_files() {
  bool ok = true;
  for (auto& t : files) ok = close_one(*t) && ok;
  files.clear();
  last = nullptr;
  (void)registered;
  return ok;
}

bool file_is_open(std::string_view name) { return find(name) != nullptr; }

bool file_is_missing(std::string_view name) {
  const TextFile* t = find(name);
  return t && t->absent;
}

long file_record(std::string_view name) {
  const TextFile* t = find(name);
  return t ? t->recno : 0;
}

void flush_file(std::string_view name) {
  TextFile* t = find(name);
  if (t && t->mode == TextFile::WRITING && std::fflush(t->f) != 0) fail(*t, 0, "writing failed: " + why(errno));
}

TextFile& FILE_FOR(std::string_view name) {
  TextFile* t = find(name);
  return t ? *t : open_new(name, false);
}

bool NEXT_RECORD(TextFile& t) {
  if (t.absent) {
    t.read_absent = true;
    t.rec = {};
    return false;
  }
  if (t.mode == TextFile::WRITING) {
    // Nothing follows the records just written.
    if (std::fflush(t.f) != 0) fail(t, 0, "writing failed: " + why(errno));
    std::fseek(t.f, 0, SEEK_CUR);
  }
  t.mode = TextFile::READING;
  const ssize_t n = getline(&t.line, &t.cap, t.f);
  if (n < 0) {
    if (std::ferror(t.f)) fail(t, t.recno + 1, "reading failed: " + why(errno));
    t.rec = {};
    return false;
  }
  std::size_t len = std::size_t(n);
  if (len > 0 && t.line[len - 1] == '\n') --len;
  if (len > 0 && t.line[len - 1] == '\r') --len;
  t.rec = std::string_view(t.line, len);
  // A byte-order mark some editors put before the first line is no part of the record.
  if (t.recno == 0 && t.rec.substr(0, 3) == "\xEF\xBB\xBF") t.rec.remove_prefix(3);
  ++t.recno;
  return true;
}

void PUT_RECORD(TextFile& t, std::string_view rec) {
  make_writable(t);
  if (t.mode != TextFile::WRITING) {
    // The first record written after an open, a rewind or reads ends the file here.
    const long pos = std::ftell(t.f);
    if (pos < 0 || std::fflush(t.f) != 0 || ftruncate(fileno(t.f), pos) != 0 ||
        std::fseek(t.f, pos, SEEK_SET) != 0)
      fail(t, 0, "cannot write the file: " + why(errno));
    t.mode = TextFile::WRITING;
  }
  if (std::fwrite(rec.data(), 1, rec.size(), t.f) != rec.size() || std::fputc('\n', t.f) == EOF)
    fail(t, t.written + 1, "writing failed: " + why(errno));
  ++t.written;
}

void hold_records(std::string_view name, std::vector<std::string> recs) {
  in_order([name = std::string(name), recs = std::move(recs)] {
    TextFile& t = FILE_FOR(name);
    for (const std::string& rec : recs) PUT_RECORD(t, rec);
  });
}

FilePlace file_place(std::string_view name) {
  FilePlace p;
  TextFile* t = find(name);
  if (!t || !t->f || t->mode == TextFile::WRITING) return p;
  p.open = true;
  p.pos = std::ftell(t->f);
  p.recno = t->recno;
  p.mode = t->mode;
  return p;
}

void return_to_place(std::string_view name, const FilePlace& p) {
  TextFile* t = find(name);
  if (!p.open || !t || !t->f) return;
  if (std::fseek(t->f, p.pos, SEEK_SET) != 0) fail(*t, 0, "cannot read the file again: " + why(errno));
  t->recno = p.recno;
  t->mode = p.mode;
  t->rec = {};
}

void END_OF_FILE(const TextFile& t, const std::string& what) {
  if (t.absent) file_error(t.name, 0, "missing: the file does not exist");
  std::string s = t.recno > 0 ? "end of file after line " + std::to_string(t.recno) : "end of file: the file is empty";
  s += ": " + what;
  if (!t.short_read.empty()) s += "; " + t.short_read;
  file_error(t.name, 0, s);
}

void READ_ERROR(const std::string& file, long line, const std::string& what) {
  if (line <= 0) file_error(file, 0, what);
  error_line("quelvox14: file \"" + file + "\", line " + std::to_string(line) + ": " + what);
  throw RunStop{STATUS_FILE, {}};
}
