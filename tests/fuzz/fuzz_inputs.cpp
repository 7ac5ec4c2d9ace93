// In-process fuzzing of the input files: every execution mutates the example working
// directory (one or two files, sometimes a run variant first), runs the whole program on
// it in a scratch directory and starts the next one from zeroed records. Half of the
// executions only replace values, so that they reach location and inversion. Built with the
// sanitizers (-DQV_SANITIZE=ON -DQV_FUZZ=ON); a sanitizer report aborts the process.
//
//   qv_fuzz EXAMPLE_DIR WORK_DIR FIRST_SEED COUNT [--show] [--ranges]
//
// With --ranges (on examples/invert) no file is mutated: control values, the origin, the
// rotation and station delays are drawn within their accepted ranges, and a run that ends
// with status 0 must leave no NaN or Inf in any file it writes (each one found is named
// with its seed, and the fuzzer ends with status 1).
// Execution i uses the seed FIRST_SEED + i, so any execution can be repeated alone
// (COUNT 1, --show keeps the program's standard error). Before each execution the seed is
// written to WORK_DIR/current; a run over 10 s is reported by an alarm and ends the process
// with status 3. At the end one line gives the executions and the slowest run.
#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "shared/records.h"

namespace fs = std::filesystem;

namespace {

using Files = std::map<std::string, std::string>;

std::string slurp(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

std::vector<std::string> split_lines(const std::string& s) {
  std::vector<std::string> out;
  std::istringstream in(s);
  for (std::string l; std::getline(in, l);) out.push_back(l);
  return out;
}

std::string join_lines(const std::vector<std::string>& v) {
  std::string s;
  for (const auto& l : v) s += l + "\n";
  return s;
}

// Replace whitespace-separated token t (0-based) of line l.
std::string set_token(const std::string& text, int line, int tok, const std::string& value) {
  auto lines = split_lines(text);
  if (line >= int(lines.size())) return text;
  std::istringstream in(lines[line]);
  std::vector<std::string> toks;
  for (std::string t; in >> t;) toks.push_back(t);
  if (tok >= int(toks.size())) return text;
  toks[tok] = value;
  std::string l;
  for (std::size_t i = 0; i < toks.size(); ++i) l += (i ? " " : "") + toks[i];
  lines[line] = l;
  return join_lines(lines);
}

// The run variants the mutations start from: the example as it is, ray shooting, a
// location-only run, a Vp-only run, and a Q run of the shot alone.
Files variant(const Files& base, int which) {
  Files f = base;
  switch (which) {
    case 1:  // ray shooting with its control file
      f["CNTL"] = set_token(f["CNTL"], 3, 1, "4");
      f["RAYTRAC"] = "12 0.0001 0.01 0 0.5 0\n5.0 5.0 5.0\n";
      break;
    case 2: f["CNTL"] = set_token(f["CNTL"], 3, 2, "0"); break;
    case 3: f["CNTL"] = set_token(f["CNTL"], 7, 1, "0"); break;
    case 4: {
      std::string c = set_token(f["CNTL"], 0, 0, "0");
      c = set_token(c, 0, 2, "0");
      c = set_token(c, 7, 1, "0");
      f["CNTL"] = set_token(c, 8, 0, "1");
      // Q rows in (20F7.1) replace the Vp/Vs rows.
      auto lines = split_lines(f["MOD"]);
      const std::size_t nrows = 7 * 6;
      std::vector<std::string> q(nrows, "  100.0  100.0  100.0  100.0  100.0  100.0  100.0");
      if (lines.size() >= nrows) lines.resize(lines.size() - nrows);
      lines.insert(lines.end(), q.begin(), q.end());
      f["MOD"] = join_lines(lines);
      break;
    }
    default: break;
  }
  return f;
}

const char* const INTERESTING[] = {
    "0",     "-1",     "1",      "2",     "3",       "4",          "9",       "98",        "99",       "100",
    "101",   "200",    "201",    "600",   "601",     "30",         "31",      "1e-40",     "1e-5",     "1e-6",
    "1e38",  "-1e38",  "3.4e38", "1e39",  "nan",     "inf",        "0.001",   "0.0009",    "2147483647",
    "-2147483648",     "99999",  "-99999", "0.0",    "1.0",        "0.1",     ".",         "-",        "+",
    "1*",    "3*0",    "/",      ",",     "'x'",     "\xEF\xBB\xBF"};

std::string random_number(std::mt19937_64& rng) {
  std::uniform_int_distribution<int> pick(0, int(std::size(INTERESTING)) - 1);
  return INTERESTING[pick(rng)];
}

// One mutation of a file's text; a mild one only replaces a value, so that most runs get
// past the readers into location and inversion.
void mutate(std::string& s, std::mt19937_64& rng, bool mild) {
  auto below = [&rng](std::size_t n) { return n ? std::size_t(rng() % n) : 0; };
  switch (mild ? 4 + rng() % 2 : rng() % 12) {
    case 0:  // flip a byte
      if (!s.empty()) s[below(s.size())] ^= char(1 << (rng() % 8));
      break;
    case 1:  // a random byte
      if (!s.empty()) s[below(s.size())] = char(rng() % 256);
      break;
    case 2:  // insert bytes
      s.insert(below(s.size() + 1), std::string(1 + below(4), char(" 0123456789.-+eE,/*\n\t"[rng() % 21])));
      break;
    case 3:  // delete a stretch
      if (!s.empty()) {
        const std::size_t a = below(s.size());
        s.erase(a, 1 + below(8));
      }
      break;
    case 4: {  // a token of a line replaced by an interesting value
      const auto lines = split_lines(s);
      if (!lines.empty()) s = set_token(s, int(below(lines.size())), int(below(9)), random_number(rng));
      break;
    }
    case 5: {  // columns overwritten in place by a value (fixed-column records)
      const std::string v = random_number(rng);
      if (s.size() > v.size()) s.replace(below(s.size() - v.size()), v.size(), v);
      break;
    }
    case 6: {  // a line duplicated
      auto lines = split_lines(s);
      if (!lines.empty()) {
        const std::size_t i = below(lines.size());
        const int times = rng() % 4 == 0 ? 150 : 1;
        lines.insert(lines.begin() + long(i), std::size_t(times), lines[i]);
        s = join_lines(lines);
      }
      break;
    }
    case 7: {  // a line removed
      auto lines = split_lines(s);
      if (!lines.empty()) {
        lines.erase(lines.begin() + long(below(lines.size())));
        s = join_lines(lines);
      }
      break;
    }
    case 8: s.resize(below(s.size() + 1)); break;  // cut short
    case 9: s = "\xEF\xBB\xBF" + s; break;
    case 10: s.insert(below(s.size() + 1), std::string(20000 + below(200000), char("x 9"[rng() % 3]))); break;
    default: {  // blank or "0   " line inserted
      auto lines = split_lines(s);
      lines.insert(lines.begin() + long(below(lines.size() + 1)), rng() % 2 ? "" : "0   ");
      s = join_lines(lines);
    }
  }
}

// A value drawn for a range: one of its edges or a few sound values, or a log-uniform
// draw between lo (above 0) and hi, with a random sign when neg.
std::string in_range(std::mt19937_64& rng, double lo, double hi, bool zero, bool neg) {
  const double edges[] = {lo, hi, 0.5, 1.0, 10.0};
  double v;
  switch (rng() % 4) {
    case 0: v = zero ? 0.0 : lo; break;
    case 1: v = edges[rng() % 5]; break;
    default: {
      std::uniform_real_distribution<double> u(std::log(lo), std::log(hi));
      v = std::exp(u(rng));
    }
  }
  if (v > hi) v = hi;
  if (neg && rng() % 2) v = -v;
  char b[32];
  std::snprintf(b, sizeof b, "%.6g", v);
  return b;
}

// Ranges mode: values of CNTL (and the origin, rotation and station delays of "stns")
// drawn within their accepted ranges, on the inverting example; a run that ends with
// status 0 must write no NaN or Inf into any file.
void draw_in_ranges(Files& f, std::mt19937_64& rng) {
  std::string& c = f["CNTL"];
  const int n = 1 + int(rng() % 4);
  for (int k = 0; k < n; ++k) {
    switch (rng() % 9) {
      case 0: c = set_token(c, 0, 3, in_range(rng, 1e-6, 1000, true, false)); break;  // wtsht
      case 1: c = set_token(c, 1, 1, in_range(rng, 1e-6, 1000, true, false)); break;  // wtsp
      case 2: c = set_token(c, 2, 1, in_range(rng, 1e-30, 1e30, false, false)); break;  // dvpmx
      case 3: c = set_token(c, 2, 2, in_range(rng, 1e-30, 1e30, false, false)); break;  // dvpvsmx
      case 4: {  // 0 <= rwfull < rwlow, rwzero anywhere
        const double full = rng() % 3 ? std::atof(in_range(rng, 1e-6, 100, true, false).c_str()) : 0.0;
        const double low = full + std::atof(in_range(rng, 1e-30, 100, false, false).c_str());
        char b[96];
        std::snprintf(b, sizeof b, "50.0 100.0 %.9g %.9g %s", full, low,
                      in_range(rng, 1e-6, 1000, true, true).c_str());
        auto lines = split_lines(c);
        lines[4] = b;
        c = join_lines(lines);
        break;
      }
      case 5: c = set_token(c, 3, 2, std::to_string(rng() % 6)); break;  // nitmax 0..5
      case 6: f["stns"] = set_token(f["stns"], 0, 4, in_range(rng, 1e-6, 360, true, true)); break;  // rotation
      case 7: f["stns"] = set_token(f["stns"], 0, 1, in_range(rng, 1e-6, 59.99, true, false)); break;  // minutes
      default: {  // a station delay in fixed columns 30-34
        auto lines = split_lines(f["stns"]);
        const std::size_t i = 2 + rng() % (lines.size() - 2);
        const char* d[] = {"1.E5 ", "-1.E5", "99.99", "-9.99", "1.E-9"};
        if (lines[i].size() >= 39) lines[i].replace(29 + 5 * (rng() % 2), 5, d[rng() % 5]);
        f["stns"] = join_lines(lines);
      }
    }
  }
}

// Is there a NaN or an infinity written as a word in text?
bool has_non_finite(const std::string& text) {
  for (const char* w : {"NaN", "Inf"}) {
    for (std::size_t p = text.find(w); p != std::string::npos; p = text.find(w, p + 1)) {
      const bool before = p == 0 || !std::isalpha(static_cast<unsigned char>(text[p - 1]));
      const bool after = p + 3 >= text.size() || !std::isalpha(static_cast<unsigned char>(text[p + 3]));
      if (before && after) return true;
    }
  }
  return false;
}

void on_alarm(int) {
  const char msg[] = "qv_fuzz: a run took more than 10 s (seed in WORK_DIR/current)\n";
  (void)!write(2, msg, sizeof msg - 1);
  _exit(3);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fprintf(stderr, "usage: qv_fuzz EXAMPLE_DIR WORK_DIR FIRST_SEED COUNT [--show]\n");
    return 2;
  }
  const fs::path example = fs::absolute(argv[1]);
  const fs::path work = fs::absolute(argv[2]);
  const unsigned long long first = std::strtoull(argv[3], nullptr, 10);
  const long count = std::atol(argv[4]);
  bool show = false, ranges = false;
  for (int a = 5; a < argc; ++a) {
    show = show || std::string(argv[a]) == "--show";
    ranges = ranges || std::string(argv[a]) == "--ranges";
  }

  Files base;
  for (const char* n : {"CNTL", "stns", "MOD", "EQKS", "BLAS", "SHOT"})
    if (fs::exists(example / n)) base[n] = slurp(example / n);
  fs::create_directories(work);
  const fs::path run_dir = work / "run";

  // A run may write large files, but never fill the disk.
  rlimit fsize{rlim_t(256) << 20, rlim_t(256) << 20};
  setrlimit(RLIMIT_FSIZE, &fsize);
  std::signal(SIGXFSZ, SIG_IGN);  // a write beyond the limit fails and is reported as such
  std::signal(SIGALRM, on_alarm);

  const int saved_out = dup(1), saved_err = dup(2);
  const int null = open("/dev/null", O_WRONLY);
  double slowest = 0;
  unsigned long long slowest_seed = first;
  std::map<int, long> statuses;
  long non_finite = 0;  // result files with NaN or Inf after a run that ended normally
  for (long i = 0; i < count; ++i) {
    const unsigned long long seed = first + std::uint64_t(i);
    std::mt19937_64 rng(seed);
    Files f = base;
    if (ranges) draw_in_ranges(f, rng);
    else f = variant(base, int(rng() % 8 < 3 ? 0 : rng() % 5));
    const char* names[] = {"CNTL", "stns", "MOD", "EQKS", "BLAS", "SHOT", "RAYTRAC"};
    const int nfiles = 1 + int(rng() % 4 == 0);
    const bool mild = rng() % 2 == 0;
    for (int k = 0; k < (ranges ? 0 : nfiles); ++k) {
      const std::string name = names[rng() % (f.count("RAYTRAC") ? 7 : 6)];
      const int nmut = 1 + int(rng() % 3);
      for (int m = 0; m < nmut; ++m) mutate(f[name], rng, mild);
    }
    if (!ranges && rng() % 40 == 0) f.erase(names[rng() % 6]);  // a missing input

    fs::remove_all(run_dir);
    fs::create_directories(run_dir);
    for (const auto& [name, text] : f) std::ofstream(run_dir / name, std::ios::binary) << text;
    std::ofstream(work / "current") << seed << "\n";

    fs::current_path(run_dir);
    if (!show) {
      dup2(null, 1);
      dup2(null, 2);
    }
    reset();
    RUN_CALLS = REAL_CALLS;
    alarm(10);
    const auto t0 = std::chrono::steady_clock::now();
    const int status = run_program();
    const double secs = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    alarm(0);
    std::fflush(stdout);
    dup2(saved_out, 1);
    dup2(saved_err, 2);
    fs::current_path(work);
    ++statuses[status];
    if (ranges && status == 0) {
      for (const auto& e : fs::directory_iterator(run_dir)) {
        if (f.count(e.path().filename().string()) || !has_non_finite(slurp(e.path()))) continue;
        std::printf("qv_fuzz: seed %llu: NaN or Inf in %s of a run that ended with status 0\n", seed,
                    e.path().filename().c_str());
        ++non_finite;
      }
    }
    if (secs > slowest) {
      slowest = secs;
      slowest_seed = seed;
    }
  }
  std::printf("qv_fuzz: seeds %llu..%llu: %ld executions, slowest %.3f s (seed %llu), exit statuses:", first,
              first + std::uint64_t(count) - 1, count, slowest, slowest_seed);
  for (const auto& [st, n] : statuses) std::printf(" %d x%ld", st, n);
  if (ranges) std::printf("; %ld result files with NaN or Inf", non_finite);
  std::printf("\n");
  return non_finite ? 1 : 0;
}
