/*
 * Moves the elements of an item list to and from text records under a layout, for files and for
 * character buffers. Two loops, write_layout and read_layout, advance the layout steps and an
 * ItemWalk together: a data step takes one element, the other steps move the column or the record.
 * The writer hands finished records to an emit callback and the reader pulls them from a source
 * object, so one loop serves both files and buffers. The names in force and the last fault are
 * kept per thread and feed the messages.
 */
#include "shared/textio.h"

#include <cstring>
#include <string>

#include "shared/fields.h"
#include "shared/layout.h"
#include "shared/stop.h"
#include "shared/text_files.h"

namespace {

const char* const BUFFER = "(text buffer)";

// Innermost ReadNames alive on this thread, or null; each one links to the one it replaced.
thread_local ReadNames* names_in_force = nullptr;
thread_local ReadFault fault;

// A layout with an error ends the run here, before any element is converted.
const Layout& usable(std::string_view where, std::string_view text) {
  const Layout& lay = LAYOUT(text);
  if (!lay.error.empty()) file_error(std::string(where), 0, "bad layout " + lay.source + ": " + lay.error);
  return lay;
}

[[noreturn]] void mismatch(std::string_view where, long record, const ItemWalk& w, const LayoutStep& s) {
  file_error(std::string(where), record, item_name(w) + " does not fit the descriptor " + describe_step(s));
}

[[noreturn]] void no_field(std::string_view where, long record, const Layout& lay) {
  file_error(std::string(where), record, "the layout " + lay.source + " has no field for the items left");
}

// One record being built: characters go at the column pos, gaps are blank.
struct OutRecord {
  std::string s;
  std::size_t pos = 0;
  void clear() {
    s.clear();
    pos = 0;
  }
  // Grows the record only when the field ends beyond it, so after a step back to an earlier column
  // the old characters are overwritten in place. The pointer holds only until the record next
  // grows.
  char* field(int w) {
    if (s.size() < pos + std::size_t(w)) s.resize(pos + std::size_t(w), ' ');
    char* p = &s[pos];
    pos += std::size_t(w);
    return p;
  }
  void put(const char* t, int n) { std::memcpy(field(n), t, std::size_t(n)); }
};

// One element under a data descriptor of an output layout.
void put_item(OutRecord& r, const LayoutStep& s, const ItemWalk& w, std::string_view where, long record) {
  const void* p = w.ptr();
  const Item::Kind k = w.kind();
  switch (s.code) {
    case LayoutStep::I:
      if (k != Item::INT) mismatch(where, record, w, s);
      put_int(r.field(s.w), s.w, s.d, *static_cast<const int*>(p));
      return;
    case LayoutStep::F:
    case LayoutStep::E: {
      double v = 0;
      if (k == Item::REAL) v = *static_cast<const float*>(p);
      else if (k == Item::DOUBLE) v = *static_cast<const double*>(p);
      else mismatch(where, record, w, s);
      if (s.code == LayoutStep::F) put_fixed(r.field(s.w), s.w, s.d, v);
      else put_exp(r.field(s.w), s.w, s.d, v);
      return;
    }
    default: {
      if (k != Item::TEXT) mismatch(where, record, w, s);
      const char* t = static_cast<const char*>(p);
      const int len = w.len();
      // Width 0 stands for the element's own length.
      if (s.w == 0 || len == s.w) {
        r.put(t, len);
      } else if (len > s.w) {
        r.put(t, s.w);  // the first w characters
      } else {
        // Shorter text is set to the right: 3 characters in a field of 5 get two blanks in front.
        char* f = r.field(s.w);
        std::memset(f, ' ', std::size_t(s.w - len));
        std::memcpy(f + (s.w - len), t, std::size_t(len));
      }
    }
  }
}

// Writes the items under a layout; every finished record goes to emit.
template <class Emit>
void write_layout(std::string_view where, std::string_view text, const Item* it, int n, Emit emit) {
  const Layout& lay = usable(where, text);
  // The buffer is cleared and reused, so emit must copy whatever it keeps of a record.
  thread_local OutRecord r;
  r.clear();
  ItemWalk w(it, n);
  long record = 1;
  if (!w.done() && !lay.has_data) no_field(where, record, lay);
  std::size_t i = 0;
  for (;;) {
    if (i == lay.steps.size()) {
      emit(r.s);
      if (w.done()) return;
      // Without a data step in the repeated part, the loop would emit records for ever.
      if (!lay.revert_has_data) no_field(where, record, lay);
      r.clear();
      ++record;
      i = std::size_t(lay.revert);
      continue;
    }
    const LayoutStep& s = lay.steps[i++];
    switch (s.code) {
      case LayoutStep::X:
        // Skipped columns become blanks at once, whereas T moves only the position and lengthens
        // the record when something is put there.
        r.pos += std::size_t(s.w);
        if (r.s.size() < r.pos) r.s.resize(r.pos, ' ');
        break;
      case LayoutStep::T:
        r.pos = std::size_t(s.w - 1);
        break;
      case LayoutStep::SLASH:
        emit(r.s);
        r.clear();
        ++record;
        break;
      case LayoutStep::TEXT:
        r.put(lay.texts.data() + s.off, s.len);
        break;
      default:
        // Text steps ahead of this one have already gone into the record; those after it are not
        // written.
        if (w.done()) {
          emit(r.s);
          return;
        }
        put_item(r, s, w, where, record);
        w.next();
    }
  }
}

// Where a fixed-column read takes its records from.
struct FileSource {
  TextFile& t;
  bool next() { return NEXT_RECORD(t); }
  std::string_view rec() const { return t.rec; }
  long recno() const { return t.recno; }
  const std::string& name() const { return t.name; }
  [[noreturn]] void at_end() const {
    const std::string what = read_what();
    // Drops the 4 characters " of " that read_what puts in front.
    END_OF_FILE(t, what.empty() ? "no further record to read" : "no line left for " + what.substr(4));
  }
};
struct BufferSource {
  std::string_view buf;
  bool used = false;
  // The buffer counts as a single record: true on the first call, false from then on.
  bool next() { return !used && (used = true); }
  std::string_view rec() const { return buf; }
  long recno() const { return 0; }
  std::string name() const { return BUFFER; }
  [[noreturn]] void at_end() const { file_error(BUFFER, 0, "end of file: no further record to read"); }
};

// One element under a data descriptor of an input layout; false when it does not convert.
bool get_item(std::string_view rec, std::size_t pos, const LayoutStep& s, const ItemWalk& w,
              std::string_view where, long record) {
  const int width = (s.code == LayoutStep::A && s.w == 0) ? w.len() : s.w;
  // Characters of the field the record really holds: at pos 8 of a 10-character record, a width of
  // 5 gives 2, and a field beyond the end gives 0.
  const std::size_t have = pos < rec.size() ? std::min(rec.size() - pos, std::size_t(width)) : 0;
  const char* p = rec.data() + (have ? pos : 0);
  void* dst = w.ptr();
  const Item::Kind k = w.kind();
  switch (s.code) {
    case LayoutStep::I:
      if (k != Item::INT) mismatch(where, record, w, s);
      return get_int(p, int(have), *static_cast<int*>(dst));
    case LayoutStep::F:
    case LayoutStep::E:
      if (k == Item::REAL) return get_real(p, int(have), s.d, *static_cast<float*>(dst));
      if (k == Item::DOUBLE) return get_double(p, int(have), s.d, *static_cast<double*>(dst));
      mismatch(where, record, w, s);
    default: {
      if (k != Item::TEXT) mismatch(where, record, w, s);
      // The field as it stands, blank beyond the end of the record.
      char* t = static_cast<char*>(dst);
      const int len = w.len();
      // Width 6 into 4 characters skips 2 and takes the last 4; width 3 into 5 skips none and
      // leaves 2 blanks at the end.
      const int skip = width > len ? width - len : 0;  // w >= len: the rightmost len characters
      for (int c = 0; c < len; ++c) {
        const int col = skip + c;
        t[c] = (col < width && std::size_t(col) < have) ? p[col] : ' ';
      }
      return true;
    }
  }
}

// Reads the items under a layout from the records of src.
template <class Source>
RdStat read_layout(Source& src, std::string_view text, const Item* it, int n, Recover recover) {
  const Layout& lay = usable(src.name(), text);
  start_read();
  auto at_end = [&]() {
    if (!returns_at_end(recover)) src.at_end();
    return RdStat::eof;
  };
  // A record is taken even for an empty item list, so such a read still moves on by one record.
  if (!src.next()) return at_end();
  ItemWalk w(it, n);
  if (!w.done() && !lay.has_data) no_field(src.name(), src.recno(), lay);
  std::size_t i = 0, pos = 0;
  for (;;) {
    if (i == lay.steps.size()) {
      if (w.done()) return RdStat::ok;
      if (!lay.revert_has_data) no_field(src.name(), src.recno(), lay);
      if (!src.next()) return at_end();
      i = std::size_t(lay.revert);
      pos = 0;
      continue;
    }
    const LayoutStep& s = lay.steps[i++];
    switch (s.code) {
      case LayoutStep::X:
        pos += std::size_t(s.w);
        break;
      case LayoutStep::T:
        pos = std::size_t(s.w - 1);
        break;
      case LayoutStep::SLASH:
        // Whatever is left of the current record is passed over.
        if (!src.next()) return at_end();
        pos = 0;
        break;
      case LayoutStep::TEXT:
        // Literal text is not compared with the record; its columns are just skipped.
        pos += std::size_t(s.len);
        break;
      default: {
        if (w.done()) return RdStat::ok;
        const std::string_view rec = src.rec();
        // Must follow the same width rule as get_item, or the next field would start in the wrong
        // column.
        const int width = s.code == LayoutStep::A && s.w == 0 ? w.len() : s.w;
        if (!get_item(rec, pos, s, w, src.name(), src.recno())) {
          const std::string_view field = pos < rec.size() ? rec.substr(pos, std::size_t(width)) : std::string_view();
          // Noted before the recovery is decided, so a caller that gets RdStat::bad can look the
          // fault up. Columns count from 1: pos 4 with width 3 is noted as 5 to 7.
          note_fault(w, src.recno(), int(pos + 1), int(pos) + width, field);
          if (returns_on_bad(recover)) return RdStat::bad;
          READ_ERROR(src.name(), src.recno(),
                     "cannot read \"" + clipped(field) + "\" in columns " + std::to_string(pos + 1) + "-" +
                         std::to_string(pos + std::size_t(width)) + " under " + describe_step(s) + " as " +
                         item_name(w) + read_what());
        }
        // Has to come before next(), because the line is filed under the count of elements passed
        // so far.
        note_line(w, src.recno());
        // Moves by the full width even when the record was shorter, which keeps later fields in
        // their columns.
        pos += std::size_t(width);
        w.next();
      }
    }
  }
}

}  // namespace

void write_items(std::string_view file, std::string_view layout, const Item* it, int n) {
  // While steps are held, the elements are formatted now and only the finished records wait, so
  // later changes to the variables do not alter them.
  if (held_steps()) {
    std::vector<std::string> recs;
    write_layout(file, layout, it, n, [&](const std::string& rec) { recs.push_back(rec); });
    return hold_records(file, std::move(recs));
  }
  TextFile& t = FILE_FOR(file);
  write_layout(file, layout, it, n, [&](const std::string& rec) { PUT_RECORD(t, rec); });
}

std::string records_items(std::string_view file, std::string_view layout, const Item* it, int n) {
  std::string text;
  // The line ends make the result fit for open_in_memory.
  write_layout(file, layout, it, n, [&](const std::string& rec) { text.append(rec).push_back('\n'); });
  return text;
}

RdStat read_items(std::string_view file, std::string_view layout, const Item* it, int n, Recover recover) {
  FileSource src{FILE_FOR(file)};
  return read_layout(src, layout, it, n, recover);
}

RdStat read_buf_items(std::string_view buf, std::string_view layout, const Item* it, int n) {
  BufferSource src{buf};
  return read_layout(src, layout, it, n, Recover::all);
}

void write_buf_items(char* buf, int len, std::string_view layout, const Item* it, int n) {
  // Blanked first, so a record shorter than the buffer leaves blanks behind it.
  std::memset(buf, ' ', std::size_t(len));
  int records = 0;
  write_layout(BUFFER, layout, it, n, [&](const std::string& rec) {
    if (++records > 1 || rec.size() > std::size_t(len))
      file_error(BUFFER, 0, "the layout " + std::string(layout) + " writes more than the buffer of " +
                                std::to_string(len) + " characters holds");
    std::memcpy(buf, rec.data(), rec.size());
  });
}

// Objects must end in reverse order of creation and on the same thread, since the destructor puts
// the saved outer one back.
ReadNames::ReadNames(std::string what_, std::initializer_list<const char*> items_)
    : what(std::move(what_)), items(items_.begin(), items_.end()), outer_(names_in_force) {
  names_in_force = this;
}

ReadNames::~ReadNames() { names_in_force = outer_; }

// Builds a name with the element counted from 1: for e = 2, "t#" becomes "t3" and "wt" becomes
// "wt(3)". A negative e means a single value: "t1" and "wt". An index without a name gives an
// empty string, and item_name then falls back to a number.
std::string ReadNames::item(int k, int e) const {
  if (k < 0 || k >= int(items.size())) return {};
  std::string s = items[std::size_t(k)];
  const std::size_t hash = s.find('#');
  if (hash != std::string::npos) return s.replace(hash, 1, std::to_string(e < 0 ? 1 : e + 1));
  return e >= 0 ? s + "(" + std::to_string(e + 1) + ")" : s;
}

ReadNames* read_names() { return names_in_force; }

const ReadFault& last_read_fault() { return fault; }

std::string item_name(const ItemWalk& w) {
  // Indexed by Item::Kind, so the order must match that enum.
  static const char* kinds[] = {"an integer", "a real", "a double-precision real", "a text"};
  const std::string kind = std::string(" (") + kinds[w.kind()] + ")";
  if (const ReadNames* r = names_in_force) {
    const std::string name = r->item(w.k, w.it[w.k].n > 1 ? w.e : -1);
    if (!name.empty()) return name + kind;
  }
  // Counts elements, not list entries: after an array of 3 the next one is "item 4".
  return "item " + std::to_string(w.count + 1) + kind;
}

std::string read_what() {
  const ReadNames* r = names_in_force;
  return r && !r->what.empty() ? " of " + r->what : std::string();
}

void start_read() {
  if (ReadNames* r = names_in_force) r->lines.clear();
}

void note_line(const ItemWalk& w, long line) {
  ReadNames* r = names_in_force;
  if (!r) return;
  // Keeps lines[w.count] for the current element: elements passed without a note get 0, and
  // entries from this position on are dropped.
  r->lines.resize(std::size_t(w.count), 0);
  r->lines.push_back(line);
}

void note_fault(const ItemWalk& w, long line, int first, int last, std::string_view text) {
  fault.line = line;
  fault.first = first;
  fault.last = last;
  fault.item = w.k;
  // Copied, because the view points into a record that the next read replaces. The fault stays
  // until another one overwrites it; start_read does not clear it.
  fault.text.assign(text);
}
