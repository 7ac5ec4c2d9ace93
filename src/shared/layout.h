// Layouts of fixed-column records, parsed once into a flat list of steps.
#pragma once
#include <string>
#include <string_view>
#include <vector>

// One step of a parsed layout. Repeat counts and groups are expanded in place.
struct LayoutStep {
  enum Code : char { I = 'I', F = 'F', E = 'E', A = 'A', X = 'X', T = 'T', SLASH = '/', TEXT = '"' };
  Code code;
  int w;    // field width (0 for A without width), X count, or T column
  int d;    // F and E decimals, I minimum digits (-1: none)
  int off;  // TEXT: offset of the text in Layout::texts
  int len;  // TEXT: length
  bool data() const { return code == I || code == F || code == E || code == A; }
};

struct Layout {
  std::string source;             // the layout as written
  std::string texts;              // the literal texts, end to end
  std::vector<LayoutStep> steps;  // the layout with every repeat expanded
  int revert = 0;                 // where the layout is taken up again when items remain
  bool has_data = false;          // some step takes an item
  bool revert_has_data = false;   // some step from `revert` on takes an item
  std::string error;              // not empty: the layout cannot be used, and why
};

// The parsed form of a layout, from the cache (parsed on first use).
const Layout& LAYOUT(std::string_view text);

// A descriptor written back in the layout notation, for messages.
std::string describe_step(const LayoutStep& s);
