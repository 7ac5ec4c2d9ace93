/*
 * Turns the text of a layout into a flat list of steps and keeps the result for later calls.
 * LAYOUT looks in the calling thread's cache and runs parse only for a text not met before. The
 * parser descends through nested groups, appending steps as it goes and copying those of a
 * repeated group. Errors are not thrown: the first one is stored in the Layout, and every level
 * returns once it is set. A faulty layout is cached as well, so callers have to look at its error
 * before using the steps.
 */
#include "shared/layout.h"

#include <cctype>
#include <memory>
#include <unordered_map>

namespace {

constexpr int MAXNUM = 100000;     // largest count, width or column a layout may give
constexpr int MAXSTEPS = 1 << 20;  // largest expanded layout
constexpr int MAXDEC = 99;         // most decimals of an F or E field

struct Parser {
  // A view into out.source, which must therefore stay unchanged during the parse.
  std::string_view s;
  std::size_t i = 0;
  Layout& out;
  int depth = 0;

  void fail(const std::string& why) {
    // Only the first error is kept, as later ones may merely follow from it. Control returns to
    // the caller, which has to stop by itself.
    if (out.error.empty()) out.error = why + " at position " + std::to_string(i + 1);
  }
  void skip_blanks() {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
  }
  // False means either no digits or a number too large; only the latter sets the error. In both
  // cases v is left alone, so a caller's default survives.
  bool number(int& v) {
    if (i >= s.size() || !std::isdigit(static_cast<unsigned char>(s[i]))) return false;
    long n = 0;
    while (i < s.size() && std::isdigit(static_cast<unsigned char>(s[i]))) {
      n = n * 10 + (s[i] - '0');
      if (n > MAXNUM) {
        fail("number too large");
        return false;
      }
      ++i;
    }
    v = int(n);
    return true;
  }
  void add(const LayoutStep& st, int times) {
    for (int k = 0; k < times && out.error.empty(); ++k) {
      if (int(out.steps.size()) >= MAXSTEPS) return fail("layout too long");
      out.steps.push_back(st);
    }
  }
  // A literal text in double quotes; a doubled quote inside stands for one.
  void text() {
    ++i;
    // An offset is stored because texts may move in memory as it grows.
    const int off = int(out.texts.size());
    for (;;) {
      if (i >= s.size()) return fail("unterminated text");
      if (s[i] == '"') {
        if (i + 1 < s.size() && s[i + 1] == '"') {
          out.texts.push_back('"');
          i += 2;
          continue;
        }
        ++i;
        break;
      }
      out.texts.push_back(s[i++]);
    }
    add({LayoutStep::TEXT, 0, -1, off, int(out.texts.size()) - off}, 1);
  }
  // One data or position descriptor after its optional repeat count.
  void descriptor(int count, bool counted) {
    const char c = char(std::toupper(static_cast<unsigned char>(s[i])));
    ++i;
    LayoutStep st{LayoutStep::Code(c), 0, -1, 0, 0};
    if (c == 'X') {
      // The count of X becomes its width, not a repeat: 5X is one step with w = 5, while 3I5 is
      // three steps.
      add({LayoutStep::X, counted ? count : 1, -1, 0, 0}, 1);
      return;
    }
    if (c == 'T') {
      if (counted) return fail("repeat count before T");
      if (!number(st.w) || st.w < 1) return fail("T needs a column from 1");
      add(st, 1);
      return;
    }
    const bool has_w = number(st.w);
    if (!out.error.empty()) return;
    if (c == 'A') {
      // Width 0 is the mark for an A without width, so a written A0 has to be refused.
      if (has_w && st.w < 1) return fail("A needs a width from 1");
      add(st, count);
      return;
    }
    if (!has_w || st.w < 1) return fail(std::string(1, c) + " needs a width from 1");
    if (i < s.size() && s[i] == '.') {
      ++i;
      if (!number(st.d)) return fail("digits expected after the point");
      if (st.d > MAXDEC) return fail("too many decimals");
    } else if (c != 'I') {
      return fail(std::string(1, c) + " needs decimals");
    }
    if (c == 'E' && st.d < 1) return fail("E needs at least one decimal");
    add(st, count);
  }
  // The list of a group up to its closing parenthesis (or the end of the layout).
  void list(bool top) {
    for (;;) {
      skip_blanks();
      if (!out.error.empty()) return;
      if (i >= s.size()) return fail("missing closing parenthesis");
      const char c = s[i];
      // Commas are merely skipped, so I5F8.2 parses like I5,F8.2.
      if (c == ',') {
        ++i;
        continue;
      }
      if (c == ')') {
        ++i;
        return;
      }
      if (c == '"') {
        text();
        continue;
      }
      if (c == '/') {
        ++i;
        add({LayoutStep::SLASH, 0, -1, 0, 0}, 1);
        continue;
      }
      int count = 1;
      // Without digits count stays 1; counted tells a written 1 from none, which matters for T.
      const bool counted = number(count);
      if (!out.error.empty()) return;
      skip_blanks();
      if (counted && count < 1) return fail("repeat count below 1");
      if (i >= s.size()) return fail("descriptor expected");
      if (s[i] == '(') {
        ++i;
        group(count, top);
        continue;
      }
      if (s[i] == '/') {
        ++i;
        add({LayoutStep::SLASH, 0, -1, 0, 0}, count);
        continue;
      }
      const char u = char(std::toupper(static_cast<unsigned char>(s[i])));
      if (u == 'I' || u == 'F' || u == 'E' || u == 'A' || u == 'X' || u == 'T') {
        descriptor(count, counted);
        continue;
      }
      return fail(std::string("unknown descriptor '") + s[i] + "'");
    }
  }
  // A group repeated count times; a top-level group becomes the reversion point.
  void group(int count, bool top) {
    if (++depth > 50) return fail("groups nested too deeply");
    const std::size_t first = out.steps.size();
    list(false);
    --depth;
    if (!out.error.empty()) return;
    const std::size_t n = out.steps.size() - first;
    // Checked before the copying, so a large repeat of a long group fails without first filling
    // memory.
    if (n * std::size_t(count) > std::size_t(MAXSTEPS)) return fail("layout too long");
    out.steps.reserve(first + n * std::size_t(count));
    // list has already appended the first copy, hence the start at 1: 2(I3,F5.1) grows from 2
    // steps to 4.
    for (int k = 1; k < count; ++k)
      for (std::size_t j = 0; j < n; ++j) out.steps.push_back(out.steps[first + j]);
    // Each later top-level group overwrites this, so the last one wins. In (I5,2(F6.1,X)) the
    // steps are I F X F X and revert is 1; without groups it stays 0, the whole layout.
    if (top) out.revert = int(first);
  }
};

void parse(Layout& out) {
  Parser p{out.source, 0, out};
  p.skip_blanks();
  if (p.i >= p.s.size() || p.s[p.i] != '(') {
    p.fail("layout must begin with '('");
  } else {
    ++p.i;
    p.list(true);
    p.skip_blanks();
    if (out.error.empty() && p.i < p.s.size()) p.fail("text after the closing parenthesis");
  }
  if (!out.error.empty()) return;
  for (std::size_t k = 0; k < out.steps.size(); ++k) {
    if (!out.steps[k].data()) continue;
    out.has_data = true;
    // Lets a caller see whether going back to revert can ever use up an item; if not, repeating
    // would never end.
    if (int(k) >= out.revert) out.revert_has_data = true;
  }
}

// The transparent hash and comparison let the cache be searched with a string_view, without
// building a std::string for each lookup.
struct Hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view v) const { return std::hash<std::string_view>{}(v); }
};
struct Eq {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return a == b; }
};

}  // namespace

// The parsed form of a layout, from the cache (parsed on first use).
const Layout& LAYOUT(std::string_view text) {
  // Entries are never erased and each Layout has its own allocation, so a returned reference stays
  // good while its thread lives.
  thread_local std::unordered_map<std::string, std::unique_ptr<Layout>, Hash, Eq> cache;
  // Shortcut for the same layout used many times in a row: one comparison replaces the hash
  // lookup.
  thread_local const Layout* last = nullptr;
  if (last && last->source == text) return *last;
  auto it = cache.find(text);
  if (it == cache.end()) {
    auto lay = std::make_unique<Layout>();
    lay->source = std::string(text);
    parse(*lay);
    it = cache.emplace(lay->source, std::move(lay)).first;
  }
  last = it->second.get();
  return *last;
}

// A descriptor written back in the layout notation, for messages.
std::string describe_step(const LayoutStep& s) {
  std::string r(1, char(s.code));
  switch (s.code) {
    case LayoutStep::A:
      if (s.w > 0) r += std::to_string(s.w);
      break;
    case LayoutStep::I:
      r += std::to_string(s.w);
      if (s.d >= 0) {
        r += '.';
        r += std::to_string(s.d);
      }
      break;
    case LayoutStep::F:
    case LayoutStep::E:
      r += std::to_string(s.w);
      r += '.';
      r += std::to_string(s.d);
      break;
    default:
      break;
  }
  return r;
}
