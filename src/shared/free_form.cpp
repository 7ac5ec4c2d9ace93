// Free-form records: values separated by blanks, commas and record ends.
#include <cstring>
#include <string>

#include "shared/fields.h"
#include "shared/stop.h"
#include "shared/text_files.h"
#include "shared/textio.h"

namespace {

constexpr std::size_t FREE_LIMIT = 80;  // a record stays below this many characters

// Builds the free-form records of an item list; every finished record goes to emit.
template <class Emit>
void write_free_layout(const Item* it, int n, Emit emit) {
  // The buffer is per thread, so its storage is reused from call to call. Since emit receives a
  // reference to it, an emit that keeps records must copy them.
  thread_local std::string rec;
  rec.assign(1, ' ');
  bool any = false, last_text = false;
  char num[32];
  for (ItemWalk w(it, n); !w.done(); w.next()) {
    const char* s = num;
    int len = 0;
    const bool text = w.kind() == Item::TEXT;
    switch (w.kind()) {
      case Item::INT: len = free_int(num, *static_cast<const int*>(w.ptr())); break;
      case Item::REAL: len = free_real(num, *static_cast<const float*>(w.ptr())); break;
      case Item::DOUBLE: len = free_real(num, *static_cast<const double*>(w.ptr())); break;
      default:
        s = static_cast<const char*>(w.ptr());
        len = w.len();
    }
    // One blank parts two values, but neighbouring texts are joined: ab and cd come out as abcd.
    const std::size_t sep = (any && !(text && last_text)) ? 1 : 0;
    // Six 12-column integers fill 1 + 12 + 5*13 = 78 characters; a seventh would make 91, so the
    // record goes out first. Testing any lets a text of 80 or more characters go into a record of
    // its own instead of sending out a blank one ahead of it.
    if (any && rec.size() + sep + std::size_t(len) >= FREE_LIMIT) {
      emit(rec);
      rec.assign(1, ' ');
      any = false;
    } else if (sep) {
      rec.push_back(' ');
    }
    rec.append(s, std::size_t(len));
    any = true;
    last_text = text;
  }
  // The last record goes out even if partly filled; an empty item list gives a record of one
  // blank.
  emit(rec);
}

// Puts one free-form value into the current element; false when it does not convert.
bool assign(const ItemWalk& w, std::string_view tok, bool quoted) {
  void* p = w.ptr();
  switch (w.kind()) {
    // A quoted value is refused for a numeric item, even when its characters form a number.
    case Item::INT: return !quoted && free_get_int(tok, *static_cast<int*>(p));
    case Item::REAL: return !quoted && free_get_real(tok, *static_cast<float*>(p));
    case Item::DOUBLE: return !quoted && free_get_double(tok, *static_cast<double*>(p));
    default: {
      char* t = static_cast<char*>(p);
      const std::size_t len = std::size_t(w.len());
      // A longer text is cut to the item's length and a shorter one padded with blanks; there is
      // no terminating null.
      const std::size_t m = std::min(len, tok.size());
      std::memcpy(t, tok.data(), m);
      std::memset(t + m, ' ', len - m);
      return true;
    }
  }
}

bool separator(char c) { return c == ' ' || c == '\t' || c == ',' || c == '/'; }

}  // namespace

void write_free_items(std::string_view file, const Item* it, int n) {
  if (held_steps()) {
    // The values are turned into characters now, not at the replay, because the items' storage may
    // have changed by then.
    std::vector<std::string> recs;
    write_free_layout(it, n, [&](const std::string& rec) { recs.push_back(rec); });
    return hold_records(file, std::move(recs));
  }
  TextFile& t = FILE_FOR(file);
  write_free_layout(it, n, [&](const std::string& rec) { PUT_RECORD(t, rec); });
}

void write_console_free_items(const Item* it, int n) {
  if (held_steps()) {
    std::vector<std::string> recs;
    write_free_layout(it, n, [&](const std::string& rec) { recs.push_back(rec); });
    // The closure owns the finished records, so it does not depend on this call's locals when it
    // runs later.
    return in_order([recs = std::move(recs)] {
      for (const std::string& rec : recs) {
        std::fwrite(rec.data(), 1, rec.size(), stdout);
        std::fputc('\n', stdout);
      }
      std::fflush(stdout);
    });
  }
  write_free_layout(it, n, [](const std::string& rec) {
    std::fwrite(rec.data(), 1, rec.size(), stdout);
    std::fputc('\n', stdout);
  });
  std::fflush(stdout);
}

// The end of the file before every item of a free-form read has a value.
[[noreturn]] void short_at_end(const TextFile& t, const ItemWalk& w, int needed) {
  const std::string what = read_what();
  END_OF_FILE(t, "reading " + (what.empty() ? std::string("a free-form record") : what.substr(4)) + ": " +
                     std::to_string(needed) + (needed == 1 ? " value" : " values") + " needed, " +
                     std::to_string(w.count) + " found; the first without one is " + item_name(w));
}

// A read that took values from a line after one holding too few of them: noted once per
// file, since it shifts every later read.
void note_short_read(TextFile& t, long first, int on_first, int needed) {
  if (!t.short_read.empty()) return;
  const std::string what = read_what();
  t.short_read = "line " + std::to_string(first) + " holds only " + std::to_string(on_first) + " of the " +
                 std::to_string(needed) + " values" + (what.empty() ? " of a free-form read" : what) +
                 ", which went on into line " + std::to_string(first + 1);
}

RdStat read_free_items(std::string_view file, const Item* it, int n, Recover recover) {
  TextFile& t = FILE_FOR(file);
  start_read();
  ItemWalk w(it, n);
  int needed = 0;
  for (int k = 0; k < n; ++k) needed += it[k].n > 0 ? it[k].n : 0;
  if (!NEXT_RECORD(t)) {
    if (!returns_at_end(recover)) short_at_end(t, w, needed);
    return RdStat::eof;
  }
  thread_local std::string quoted;  // a quoted text value with its doubled quotes undone
  const long first = t.recno;
  int on_first = -1;  // values taken from the first line, once the read has left it
  std::size_t pos = 0;
  bool after_value = false;  // a value was just read; a comma now only ends it
  auto bad = [&](std::size_t start, std::size_t end, const std::string& why) {
    const std::string_view field = t.rec.substr(start, end - start);
    note_fault(w, t.recno, int(start + 1), int(start + 1), field);
    if (returns_on_bad(recover)) return RdStat::bad;
    READ_ERROR(t.name, t.recno, why + " \"" + clipped(field) + "\" in column " + std::to_string(start + 1) + " as " +
                                    item_name(w) + read_what());
  };
  while (!w.done()) {
    std::string_view rec = t.rec;
    while (pos < rec.size() && (rec[pos] == ' ' || rec[pos] == '\t')) ++pos;
    if (pos >= rec.size()) {
      if (on_first < 0) on_first = w.count;
      if (!NEXT_RECORD(t)) {
        if (!returns_at_end(recover)) short_at_end(t, w, needed);
        return RdStat::eof;
      }
      pos = 0;
      after_value = false;
      continue;
    }
    const char c = rec[pos];
    if (c == '/') return RdStat::ok;
    if (c == ',') {
      ++pos;
      if (!after_value) w.next();  // nothing between two commas: the item keeps its value
      after_value = false;
      continue;
    }
    // One value, r*c standing for r copies of c (r* alone: r items keep their values).
    const std::size_t start = pos;
    std::size_t vstart = pos;
    long repeat = 1;
    {
      std::size_t q = pos;
      long r = 0;
      while (q < rec.size() && rec[q] >= '0' && rec[q] <= '9' && r <= 1000000) r = r * 10 + (rec[q++] - '0');
      if (q > pos && q < rec.size() && rec[q] == '*') {
        repeat = r;
        vstart = q + 1;
      }
    }
    std::string_view tok;
    bool is_quoted = false, null = false;
    pos = vstart;
    if (pos < rec.size() && (rec[pos] == '\'' || rec[pos] == '"')) {
      const char qc = rec[pos++];
      quoted.clear();
      for (;;) {
        if (pos >= rec.size()) break;  // an unclosed text ends with its record
        if (rec[pos] == qc) {
          if (pos + 1 < rec.size() && rec[pos + 1] == qc) {
            quoted.push_back(qc);
            pos += 2;
            continue;
          }
          ++pos;
          break;
        }
        quoted.push_back(rec[pos++]);
      }
      tok = quoted;
      is_quoted = true;
      if (pos < rec.size() && !separator(rec[pos])) return bad(start, pos + 1, "cannot read");
    } else {
      while (pos < rec.size() && !separator(rec[pos])) ++pos;
      tok = rec.substr(vstart, pos - vstart);
      null = (vstart > start && tok.empty());
    }
    if (repeat < 1) return bad(start, pos, "bad repeat count in");
    for (long r = 0; r < repeat && !w.done(); ++r) {
      if (!null) {
        if (!assign(w, tok, is_quoted)) return bad(start, pos, "cannot read");
        note_line(w, t.recno);
      }
      w.next();
    }
    after_value = true;
  }
  // Values left on the last line of a read that began on an earlier one: that line held
  // too few of them.
  if (t.recno > first) {
    std::size_t q = pos;
    while (q < t.rec.size() && (t.rec[q] == ' ' || t.rec[q] == '\t' || t.rec[q] == ',')) ++q;
    if (q < t.rec.size()) note_short_read(t, first, on_first, needed);
  }
  return RdStat::ok;
}
