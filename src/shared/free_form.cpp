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

// Reading starts on a fresh record, so whatever the previous call left unread in its record is
// passed over. Items stored before an eof or bad result keep their new values.
RdStat read_free_items(std::string_view file, const Item* it, int n, bool recover) {
  TextFile& t = FILE_FOR(file);
  if (!NEXT_RECORD(t)) {
    if (!recover) END_OF_FILE(t, "no further record to read");
    return RdStat::eof;
  }
  thread_local std::string quoted;  // a quoted text value with its doubled quotes undone
  ItemWalk w(it, n);
  std::size_t pos = 0;
  bool after_value = false;  // a value was just read; a comma now only ends it
  while (!w.done()) {
    // The view is taken again on each turn because NEXT_RECORD changes the current record.
    std::string_view rec = t.rec;
    while (pos < rec.size() && (rec[pos] == ' ' || rec[pos] == '\t')) ++pos;
    if (pos >= rec.size()) {
      if (!NEXT_RECORD(t)) {
        if (!recover) END_OF_FILE(t, item_name(w) + " and those after it have no value");
        return RdStat::eof;
      }
      pos = 0;
      // A comma that opens the next record therefore skips an item, even if the record before
      // ended in a value.
      after_value = false;
      continue;
    }
    const char c = rec[pos];
    // A slash ends the whole read successfully; the remaining items keep their values.
    if (c == '/') return RdStat::ok;
    if (c == ',') {
      ++pos;
      // In "5,,7" the first comma only ends the 5, the second passes over item two, and 7 goes
      // into item three.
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
      // The bound on r stops the digits before they can overflow. A longer run of digits is then
      // not followed directly by the asterisk here, and the characters are taken as a plain value.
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
          // 'it''s' yields it's, which is why the value is collected in a buffer and not viewed in
          // the record.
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
      // A closing quote must be followed by a separator or the record end: 'ab'c is an error.
      if (pos < rec.size() && !separator(rec[pos])) {
        if (recover) return RdStat::bad;
        file_error(t.name, t.recno, "cannot read \"" + clipped(rec.substr(start, pos + 1 - start)) +
                                        "\" in column " + std::to_string(start + 1) + " into " + item_name(w));
      }
    } else {
      while (pos < rec.size() && !separator(rec[pos])) ++pos;
      tok = rec.substr(vstart, pos - vstart);
      null = (vstart > start && tok.empty());
    }
    if (repeat < 1) {
      if (recover) return RdStat::bad;
      file_error(t.name, t.recno, "bad repeat count in \"" + clipped(rec.substr(start, pos - start)) + "\"");
    }
    // "3*1.5" fills three items; copies beyond the end of the item list are dropped.
    for (long r = 0; r < repeat && !w.done(); ++r) {
      if (!null && !assign(w, tok, is_quoted)) {
        if (recover) return RdStat::bad;
        file_error(t.name, t.recno, "cannot read \"" + clipped(rec.substr(start, pos - start)) +
                                        "\" in column " + std::to_string(start + 1) + " into " + item_name(w));
      }
      w.next();
    }
    after_value = true;
  }
  return RdStat::ok;
}
