// The commands and recipes of README.md run as a reader runs them, and the excerpts of
// docs/output-files.md compared with the run they come from. A reader's checkout is
// stood in for by a directory holding "examples" (the source tree's) and "build" (with the
// built program); cmake and ctest are stood in for by scripts that only log their
// arguments, so the command lines run as written without building anything again.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "../support/workdir.h"
#include "driver/input.h"
#include "shared/records.h"
#include "shared/textio.h"

using testing_support::InDir;
using testing_support::masked;
using testing_support::WorkDir;
namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& p) {
  std::ifstream f(p, std::ios::binary);
  std::ostringstream s;
  s << f.rdbuf();
  return s.str();
}

// The fenced blocks of a document whose opening line carries "key=NAME", as (NAME, text).
std::vector<std::pair<std::string, std::string>> fenced(const char* doc, const std::string& key) {
  std::istringstream in(read_file(fs::path(QV_SOURCE_DIR) / doc));
  std::vector<std::pair<std::string, std::string>> out;
  bool inside = false;
  for (std::string line; std::getline(in, line);) {
    const std::size_t at = line.find(" " + key + "=");
    if (!inside && line.rfind("```", 0) == 0 && at != std::string::npos) {
      const std::size_t from = at + key.size() + 2;
      out.push_back({line.substr(from, line.find(' ', from) - from), ""});
      inside = true;
    } else if (inside && line == "```") {
      inside = false;
    } else if (inside) {
      out.back().second += line + "\n";
    }
  }
  return out;
}

// The README's recipe NAME.
std::string recipe(const std::string& name) {
  for (const auto& [n, text] : fenced("README.md", "recipe"))
    if (n == name) return text;
  ADD_FAILURE() << "README.md has no recipe " << name;
  return "false\n";
}

// The README's command lines that build with cmake (indented lines beginning with cmake).
std::vector<std::string> build_commands() {
  std::istringstream in(read_file(fs::path(QV_SOURCE_DIR) / "README.md"));
  std::vector<std::string> out;
  for (std::string line; std::getline(in, line);)
    if (line.rfind("    cmake ", 0) == 0) out.push_back(line.substr(4));
  return out;
}

bool have_matplotlib() { return std::system("python3 -c 'import matplotlib' > /dev/null 2>&1") == 0; }

// A stand-in matplotlib for machines without it: pyplot records its calls (lists by their
// length, everything else as text), and savefig writes them, one to a line, to its file.
const char* const PYPLOT_STUB = R"(calls = []
class _Any:
    def __call__(self, *args, **kwargs):
        return _Any()
    def __getattr__(self, name):
        return _Any()
def _describe(v):
    return f"[{len(v)}]" if isinstance(v, list) else str(v)
def _recorder(name):
    def call(*args, **kwargs):
        words = [name] + [_describe(a) for a in args] + [f"{k}={_describe(v)}" for k, v in sorted(kwargs.items())]
        calls.append(" ".join(words))
        return _Any()
    return call
def savefig(name, *args, **kwargs):
    with open(name, "w") as out:
        out.write("\n".join(calls) + "\n")
def __getattr__(name):
    return _recorder(name)
)";

// A reader's checkout: "examples" from the source tree, "build/quelvox14" the built program,
// and logging stand-ins for cmake and ctest (and for matplotlib when it is missing).
class Checkout {
 public:
  Checkout() {
    fs::create_directory_symlink(fs::path(QV_SOURCE_DIR) / "examples", root() / "examples");
    fs::create_directories(root() / "build");
    fs::create_symlink(QV_EXE, root() / "build" / "quelvox14");
    fs::create_directories(root() / "bin");
    for (const char* tool : {"cmake", "ctest"}) {
      const fs::path p = root() / "bin" / tool;
      std::ofstream(p) << "#!/bin/sh\necho \"" << tool << " $*\" >> '" << (root() / "tools.log").string() << "'\n";
      fs::permissions(p, fs::perms::owner_all);
    }
    if (!have_matplotlib()) {
      fs::create_directories(root() / "py" / "matplotlib");
      std::ofstream(root() / "py" / "matplotlib" / "__init__.py") << "def use(*args, **kwargs):\n    pass\n";
      std::ofstream(root() / "py" / "matplotlib" / "pyplot.py") << PYPLOT_STUB;
    }
  }
  const fs::path& root() const { return dir_.path(); }
  fs::path invert() const { return root() / "build" / "invert"; }
  // Runs a script with bash in a directory (relative to the checkout); its standard output
  // and error go to the files out and err there. Returns the exit status.
  int sh(const std::string& where, const std::string& script) const {
    const fs::path wd = root() / where;
    std::ofstream(wd / ".script.sh") << script;
    const std::string cmd = "cd '" + wd.string() + "' && PATH='" + (root() / "bin").string() + "':\"$PATH\" PYTHONPATH='" +
                            (root() / "py").string() + "' timeout 120 bash .script.sh < /dev/null > out 2> err";
    const int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
  }
  std::string get(const fs::path& p) const { return read_file(root() / p); }
  // The inverting example run by the README's command in build/invert.
  void run_invert() const {
    const auto cmds = build_commands();
    const auto it = std::find_if(cmds.begin(), cmds.end(), [](const std::string& c) {
      return c.find("examples/invert") != std::string::npos;
    });
    ASSERT_NE(it, cmds.end()) << "no command runs examples/invert";
    ASSERT_EQ(sh(".", *it), 0) << get("err");
    ASSERT_TRUE(fs::exists(invert() / "velomod.out"));
  }

 private:
  WorkDir dir_;
};

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> out;
  std::istringstream s(text);
  for (std::string l; std::getline(s, l);) out.push_back(l);
  return out;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// The three command lines: the first and the inverting example's build only the program
// and run it in a copy of their example; the test command builds everything and runs ctest.
TEST(ReadmeRecipes, BuildCommandsBuildWhatTheyRun) {
  const auto cmds = build_commands();
  ASSERT_EQ(cmds.size(), 3u);
  Checkout c;
  for (const auto& cmd : cmds) {
    SCOPED_TRACE(cmd);
    fs::remove(c.root() / "tools.log");
    ASSERT_EQ(c.sh(".", cmd), 0) << c.get("err");
    const auto log = lines_of(c.get("tools.log"));
    ASSERT_GE(log.size(), 2u);
    EXPECT_EQ(log[0], "cmake -S . -B build");
    EXPECT_EQ(log[1].rfind("cmake --build build -j", 0), 0u) << log[1];
    const bool runs_tests = cmd.find("ctest") != std::string::npos;
    EXPECT_EQ(log[1].find("--target quelvox14") != std::string::npos, !runs_tests) << log[1];
    if (runs_tests) {
      ASSERT_EQ(log.size(), 3u);
      EXPECT_EQ(log[2].rfind("ctest --output-on-failure -j", 0), 0u) << log[2];
    }
  }
  // The example runs left their results beside their inputs, the shipped inputs untouched.
  for (const char* dir : {"build/example", "build/invert"}) {
    const auto out = lines_of(c.get(fs::path(dir) / "output.txt"));
    ASSERT_FALSE(out.empty()) << dir;
    EXPECT_EQ(out.back().rfind(" Computation finished at ", 0), 0u) << dir;
  }
  EXPECT_FALSE(fs::exists(fs::path(QV_SOURCE_DIR) / "examples" / "basic" / "output.txt"));
}

// The short look at the inverting example's results shows each of its four sections.
TEST(ReadmeRecipes, LookAtTheInvertingExample) {
  Checkout c;
  c.run_invert();
  ASSERT_EQ(c.sh("build/invert", recipe("look")), 0) << c.get("build/invert/err");
  const std::string out = c.get("build/invert/out");
  EXPECT_EQ(count(out, " unweighted rms="), 5u);  // passes 0 to 4
  for (const char* head : {"FINAL LOCATIONS", "RMSALL:", "FINAL P-VELOCITY MODEL", "FINAL STATION CORRECTIONS"})
    EXPECT_NE(out.find(head), std::string::npos) << head;
}

struct Hypocentre {
  double x, y, z;
};

// What the README says of how close the inverting example comes to truth.txt.
TEST(ReadmeRecipes, InvertingExampleComesAsCloseToTheTruthAsSaid) {
  Checkout c;
  c.run_invert();
  const std::string truth = c.get("build/invert/truth.txt");
  std::vector<Hypocentre> tr;
  static const std::regex quake(R"(earthquake \d+ x=(\S+) y=(\S+) z=(\S+))");
  for (std::sregex_iterator m(truth.begin(), truth.end(), quake), e; m != e; ++m)
    tr.push_back({std::stod((*m)[1]), std::stod((*m)[2]), std::stod((*m)[3])});
  ASSERT_EQ(tr.size(), 20u);
  const auto out = lines_of(c.get("build/invert/output.txt"));
  const auto title = std::find_if(out.begin(), out.end(), [](const std::string& l) {
    return l.find("FINAL LOCATIONS") != std::string::npos;
  });
  ASSERT_NE(title, out.end());
  ASSERT_LT(title + 3 + 20, out.end());
  for (std::size_t n = 0; n < tr.size(); ++n) {
    const std::string& l = *(title + 3 + n);  // x, y, z in columns 68-88
    const double x = std::stod(l.substr(67, 7)), y = std::stod(l.substr(74, 7)), z = std::stod(l.substr(81, 7));
    EXPECT_LE(std::hypot(x - tr[n].x, y - tr[n].y), 0.9) << l;
    EXPECT_LE(std::fabs(z - tr[n].z), 0.9) << l;
  }
  // velomod.out: P rows (5 x 5 per layer), S rows, Vp/Vs rows; nodes at z = -50 0 5 10 18 300.
  const auto vm = lines_of(c.get("build/invert/velomod.out"));
  ASSERT_EQ(vm.size(), 5u + 3 * 30);
  const double zs[] = {-50, 0, 5, 10, 18, 300};
  for (int k = 2; k <= 5; ++k)
    for (int j = 2; j <= 4; ++j)
      for (int i = 2; i <= 4; ++i) {
        const auto value = [&](int block) { return std::stod(vm[5 + block * 30 + (k - 1) * 5 + (j - 1)].substr(5 * (i - 1), 5)); };
        if (k == 5) {
          EXPECT_EQ(value(0), 6.0) << "node at 18 km";
        } else {
          EXPECT_LE(std::fabs(value(0) - (5.5 + 0.05 * zs[k - 1])), 0.25) << k << j << i;
          EXPECT_LE(std::fabs(value(2) - 1.75), 0.05) << k << j << i;
        }
      }
  // newstns.txt: P delays (columns 33-37) against the true ones; S-P delays (38-42) where
  // the data hold none.
  static const std::regex delay(R"(station (\S+) P delay (\S+) s)");
  std::vector<double> true_delays;
  for (std::sregex_iterator m(truth.begin(), truth.end(), delay), e; m != e; ++m) true_delays.push_back(std::stod((*m)[2]));
  const auto ns = lines_of(c.get("build/invert/newstns.txt"));
  ASSERT_EQ(ns.size(), 2 + true_delays.size());
  double largest_sp = 0;
  for (std::size_t s = 0; s < true_delays.size(); ++s) {
    EXPECT_LE(std::fabs(std::stod(ns[2 + s].substr(32, 5)) - true_delays[s]), 0.08 + 1e-9) << ns[2 + s];
    largest_sp = std::max(largest_sp, std::fabs(std::stod(ns[2 + s].substr(37, 5))));
  }
  EXPECT_GT(largest_sp, 0.05);
  EXPECT_LE(largest_sp, 0.08 + 1e-9);
}

// A model file read by the model reader with two velocity sets: the node values of each
// set, layer by layer and row by row, and the fixed-node flags of the P set.
struct Model {
  std::vector<float> p, s, vpvs;
  std::vector<int> fixed;
};

Model read_model(const std::string& text) {
  WorkDir wd;
  InDir in(wd.path());
  reset();
  CONTRL.iuses = 2;
  wd.put("MOD", text);
  open_file("output.txt");
  open_file("MOD", true);
  INPUT3();
  close_all_files();
  const VMOD3D_t& v = VMOD3D;
  Model m;
  for (int k = 1; k <= v.nz; ++k)
    for (int j = 1; j <= v.ny; ++j)
      for (int i = 1; i <= v.nx; ++i) {
        m.p.push_back(v.vel(i, j, k));
        m.s.push_back(v.vel(i, j, v.nz + k));
        m.vpvs.push_back(v.vpvs(i, j, k));
      }
  for (int n = 1; n <= MODINV.ninner; ++n) m.fixed.push_back(MODINV.nfix(n));
  return m;
}

// The node values of velomod.out by its five-column fields, one vector per set (P, S,
// Vp/Vs), for a grid whose rows fit on one line.
std::vector<std::vector<float>> velomod_values(const std::string& text, int nx, int nx_ny_nz) {
  const auto vm = lines_of(text);
  std::vector<std::vector<float>> sets(3);
  for (std::size_t row = 0; row < sets.size() * nx_ny_nz / nx; ++row)
    for (int i = 0; i < nx; ++i) sets[row * nx / nx_ny_nz].push_back(std::stof(vm.at(5 + row).substr(5 * i, 5)));
  return sets;
}

// The inverting example's velomod.out read as MOD takes its S velocity rows for Vp/Vs; the
// README's command turns it into a MOD that reads back as the final model.
TEST(ReadmeRecipes, VelomodTurnsBackIntoTheFinalModel) {
  Checkout c;
  c.run_invert();
  const std::string velomod = c.get("build/invert/velomod.out");
  const auto values = velomod_values(velomod, 5, 150);
  const Model raw = read_model(velomod);
  EXPECT_EQ(raw.vpvs, values[1]);  // the fault the README warns of

  ASSERT_EQ(c.sh("build/invert", recipe("velomod-to-mod")), 0) << c.get("build/invert/err");
  const Model m = read_model(c.get("build/invert/MOD.next"));
  EXPECT_EQ(m.p, values[0]);
  EXPECT_EQ(m.vpvs, values[2]);
  for (std::size_t n = 0; n < m.s.size(); ++n) EXPECT_NEAR(m.s[n], values[1][n], 0.015) << n;
  // Everything before the node values is the run's own MOD.
  const std::string mod = c.get("build/invert/MOD"), next = c.get("build/invert/MOD.next");
  const std::size_t end = mod.find("  0  0  0\n") + 10;
  EXPECT_EQ(next.substr(0, end), mod.substr(0, end));
}

// The same with a fixed node, node positions over two lines and a bottom layer of
// 10.50 km/s, whose values fill their five columns in velomod.out.
TEST(ReadmeRecipes, VelomodConversionKeepsFixedNodesAndWideValues) {
  Checkout c;
  c.run_invert();
  std::string mod = c.get("build/invert/MOD");
  mod.replace(mod.find("-300.0 -15.0 0.0 15.0 300.0\n"), 28, "-300.0 -15.0 0.0\n15.0 300.0\n");
  mod.replace(mod.find("  0  0  0\n"), 0, "  3  3  3\n");
  const std::size_t vpvs = mod.find("1.70");
  const std::size_t bottom = mod.rfind("6.00 6.00 6.00 6.00 6.00\n", vpvs);
  for (int row = 0; row < 5; ++row) mod.replace(bottom - 25 * row, 24, "10.50 10.50 10.50 10.50 10.50");
  ASSERT_EQ(mod.substr(bottom - 100, 30), "10.50 10.50 10.50 10.50 10.50\n") << mod;
  ASSERT_EQ(c.sh("build/invert", "rm -f velomod.out && cat > MOD << 'EOF'\n" + mod + "EOF\n../quelvox14\n"), 0)
      << c.get("build/invert/err");
  const std::string velomod = c.get("build/invert/velomod.out");
  ASSERT_NE(velomod.find("\n10.5010.5010.5010.5010.50\n"), std::string::npos) << velomod;
  const auto values = velomod_values(velomod, 5, 150);

  ASSERT_EQ(c.sh("build/invert", recipe("velomod-to-mod")), 0) << c.get("build/invert/err");
  const Model m = read_model(c.get("build/invert/MOD.next"));
  EXPECT_EQ(m.p, values[0]);
  EXPECT_EQ(m.p.back(), 10.5f);
  EXPECT_EQ(m.vpvs, values[2]);
  // Interior node (3, 3, 3) is P parameter (3-2)*9 + (3-2)*3 + 2 = 14.
  ASSERT_EQ(m.fixed.size(), 36u);
  for (std::size_t n = 0; n < m.fixed.size(); ++n) EXPECT_EQ(m.fixed[n], n == 13 ? 1 : 0) << n;
}

// The plot recipes run on the inverting example after it has been run again with kout 4.
// Without matplotlib a stand-in records what would have been drawn.
TEST(ReadmeRecipes, PlotRecipesDrawTheirLayerAndTheLocations) {
  Checkout c;
  c.run_invert();
  ASSERT_EQ(c.sh("build/invert", recipe("kout4")), 0) << c.get("build/invert/err");
  EXPECT_EQ(lines_of(c.get("build/invert/CNTL")).at(0), "20 2 0 1.0 4 1 0");
  ASSERT_TRUE(fs::exists(c.invert() / "results.for_plot"));

  const std::string layer = recipe("plot-layer");
  ASSERT_NE(layer.find("python3 - 3 P <<"), std::string::npos);
  std::string s_layer = layer;
  s_layer.replace(s_layer.find("3 P"), 3, "4 S");
  ASSERT_EQ(c.sh("build/invert", layer), 0) << c.get("build/invert/err");
  ASSERT_EQ(c.sh("build/invert", s_layer), 0) << c.get("build/invert/err");
  ASSERT_EQ(c.sh("build/invert", recipe("plot-locations")), 0) << c.get("build/invert/err");
  if (have_matplotlib()) {
    for (const char* png : {"layer3P.png", "layer4S.png", "locations.png"})
      EXPECT_EQ(c.get(fs::path("build/invert") / png).substr(0, 4), "\x89PNG") << png;
    return;
  }
  // The 3 x 3 interior nodes of the layer asked for; every event and station.
  const std::string p = c.get("build/invert/layer3P.png"), s = c.get("build/invert/layer4S.png");
  EXPECT_NE(p.find("scatter [9] [9] c=[9]"), std::string::npos) << p;
  EXPECT_NE(p.find("title P velocity at 5.00km, layer mean 5.90 km/s"), std::string::npos) << p;
  EXPECT_NE(s.find("scatter [9] [9] c=[9]"), std::string::npos) << s;
  EXPECT_NE(s.find("title S velocity at 10.00km, layer mean 3.52 km/s"), std::string::npos) << s;
  const std::string loc = c.get("build/invert/locations.png");
  EXPECT_NE(loc.find("scatter [22] [22] c=[22]"), std::string::npos) << loc;
  EXPECT_NE(loc.find("scatter [12] [12]"), std::string::npos) << loc;
}

// Every excerpt of docs/output-files.md stands, as it is, in the file it names, written by
// the inverting example run with kout 4.
TEST(ReadmeRecipes, OutputFileExcerptsComeFromTheRun) {
  Checkout c;
  c.run_invert();
  ASSERT_EQ(c.sh("build/invert", recipe("kout4")), 0) << c.get("build/invert/err");
  const auto excerpts = fenced("docs/output-files.md", "file");
  EXPECT_FALSE(excerpts.empty());
  for (const auto& [file, text] : excerpts)
    EXPECT_NE(masked(c.get(fs::path("build/invert") / file)).find(text), std::string::npos) << file << ":\n" << text;
}

// The example generator remakes both example directories file for file.
TEST(ReadmeRecipes, ExampleGeneratorRemakesTheExamples) {
  WorkDir wd;
  fs::copy_file(fs::path(QV_SOURCE_DIR) / "examples" / "make_example.py", wd.path() / "make_example.py");
  ASSERT_EQ(std::system(("python3 '" + (wd.path() / "make_example.py").string() + "'").c_str()), 0);
  for (const char* example : {"basic", "invert"}) {
    const fs::path shipped = fs::path(QV_SOURCE_DIR) / "examples" / example;
    std::vector<std::string> names, made;
    for (const auto& e : fs::directory_iterator(shipped)) names.push_back(e.path().filename().string());
    for (const auto& e : fs::directory_iterator(wd.path() / example)) made.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, names) << example;
    for (const auto& n : names) EXPECT_EQ(read_file(wd.path() / example / n), read_file(shipped / n)) << example << "/" << n;
  }
}

}  // namespace
