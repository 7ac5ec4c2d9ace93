// What the end-of-run sections share: the names of the result files, the stamp, the labels
// of the velocity sets, write lists that interleave tables, and the coded fields.
#pragma once
#include <string_view>

#include "reporting/coded_fields.h"
#include "shared/table.h"
#include "shared/textio.h"

namespace endrun {

// Result files written at the end of the run.
constexpr const char* LISTING = "output.txt";
constexpr const char* QUAKES_FILE = "f24.txt";
constexpr const char* BLASTS_FILE = "f28.txt";
constexpr const char* SHORT_FILE = "finalqvxout.txt";
constexpr const char* NEWSTNS_FILE = "newstns.txt";
constexpr const char* MODEL_FILE = "velomod.out";
constexpr const char* PLOT_FILE = "results.for_plot";
constexpr const char* NODES_FILE = "nodes.out";
constexpr const char* RESOL_GRID_FILE = "fort.47";
constexpr const char* COVAR_FILE = "f45.txt";

// The date and time texts of a stamp, fetched when the stamp is written.
struct Stamp {
  Text<11> date;
  Text<8> time;
};
Stamp now();

// Label of velocity set s ("P-Vel", "Vp/Vs"; "Q    " in a Q run) and its letter
// ("P", "S"; "Q" in a Q run).
const char* set_label(int s);
const char* set_letter(int s);

// A write list whose items interleave several tables (name, count, count, name, ...).
template <int N>
struct ItemList {
  Item it[N + 1];
  int n = 0;
  template <class T>
  void add(const T& v) {
    if (n >= N) table_index_error(0, n + 1, N);
    it[n++] = make_item(v);
  }
  void write(std::string_view file, std::string_view layout) const { write_items(file, layout, it, n); }
};

}  // namespace endrun
