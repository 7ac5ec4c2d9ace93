// Throughput of the text-record reader and writer on model-sized rows.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "shared/textio.h"

namespace {

// A fresh scratch directory for the files of one benchmark.
struct Scratch {
  std::filesystem::path old = std::filesystem::current_path();
  std::filesystem::path dir;
  Scratch() {
    char tmpl[] = "/tmp/qv_bench_XXXXXX";
    dir = mkdtemp(tmpl);
    std::filesystem::current_path(dir);
  }
  ~Scratch() {
    close_all_files();
    std::filesystem::current_path(old);
    std::filesystem::remove_all(dir);
  }
};

float row[20];

void fill_row() {
  for (int i = 0; i < 20; ++i) row[i] = float(i) * 0.37f + 4.5f;
}

// One record of 20 node values under (20F7.2) per iteration.
void BM_WriteRow(benchmark::State& st) {
  Scratch s;
  fill_row();
  for (auto _ : st) write("rows", "(20F7.2)", range(row, 20));
  st.SetItemsProcessed(st.iterations() * 20);
}
BENCHMARK(BM_WriteRow);

// Reading back the same rows, rewinding at the end of the file.
void BM_ReadRow(benchmark::State& st) {
  Scratch s;
  fill_row();
  for (int r = 0; r < 10000; ++r) write("rows", "(20F7.2)", range(row, 20));
  rewind_file("rows");
  for (auto _ : st) {
    if (try_read("rows", "(20F7.2)", range(row, 20)) != RdStat::ok) rewind_file("rows");
  }
  st.SetItemsProcessed(st.iterations() * 20);
}
BENCHMARK(BM_ReadRow);

// Free-form rows of 20 values, written and read.
void BM_FreeRow(benchmark::State& st) {
  Scratch s;
  fill_row();
  for (auto _ : st) {
    write_free("free", range(row, 20));
    rewind_file("free");
    read_free("free", range(row, 20));
    rewind_file("free");
  }
  st.SetItemsProcessed(st.iterations() * 20);
}
BENCHMARK(BM_FreeRow);

// A reading record parsed under the first of the event layouts.
void BM_ReadingRecord(benchmark::State& st) {
  const std::string rec = "ABC  P 1 12.34XYZ  S 2  5.60ABC  P 1 12.34XYZ  S 2  5.60ABC  P 1 12.34XYZ  S 2  5.60";
  Text4 stn[6], rmk[6];
  float t[6];
  Item it[18];
  for (int g = 0; g < 6; ++g) {
    it[3 * g] = make_item(stn[g]);
    it[3 * g + 1] = make_item(rmk[g]);
    it[3 * g + 2] = make_item(t[g]);
  }
  for (auto _ : st) benchmark::DoNotOptimize(read_buf_items(rec, "(6(2A4, F6.2))", it, 18));
}
BENCHMARK(BM_ReadingRecord);

}  // namespace
