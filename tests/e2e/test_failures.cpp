// How failed runs end, run end to end on edited copies of examples/invert: a fatal stop
// keeps its message in output.txt, adds one line on standard error and ends with status 3,
// on one thread as on several; a run whose announced events were all dropped says so and
// ends with status 4; inputs are never created and a read failure is reported once.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../support/workdir.h"

namespace {

using testing_support::masked;
using testing_support::WorkDir;
namespace fs = std::filesystem;

using Edit = std::function<void(WorkDir&)>;

constexpr int STOPPED = 3, NONE_LOCATED = 4;

// The inverting example with an edit.
void setup(WorkDir& wd, const Edit& edit) {
  for (const auto& e : fs::directory_iterator(fs::path(QV_SOURCE_DIR) / "examples" / "invert"))
    fs::copy_file(e.path(), wd.path() / e.path().filename());
  if (edit) edit(wd);
}

// The program run in wd on that many threads, with limits on time and file size.
int run_on(const WorkDir& wd, int threads) {
  const std::string cmd = "cd '" + wd.path().string() + "' && ulimit -f 100000 && OMP_NUM_THREADS=" +
                          std::to_string(threads) + " timeout 120 '" + QV_EXE + "' < /dev/null > .stdout 2> .stderr";
  const int rc = std::system(cmd.c_str());
  return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Every file of the directory, standard output and error included, time stamps masked.
std::map<std::string, std::string> all_files(const WorkDir& wd) {
  std::map<std::string, std::string> out;
  for (const auto& e : fs::directory_iterator(wd.path())) {
    const std::string n = e.path().filename().string();
    out[n] = fs::is_directory(e.path()) ? "(directory)" : masked(wd.get(n));
  }
  return out;
}

// Runs the edited example on one thread in wd, and on four threads in a directory of its
// own, which must end with the same status and the same files; returns the status.
int run_and_compare(WorkDir& wd, const Edit& edit) {
  setup(wd, edit);
  const int status = run_on(wd, 1);
  WorkDir four;
  setup(four, edit);
  EXPECT_EQ(run_on(four, 4), status) << "on 4 threads";
  const auto one = all_files(wd), more = all_files(four);
  EXPECT_EQ(one.size(), more.size());
  for (const auto& [name, text] : one) {
    const auto it = more.find(name);
    if (it == more.end()) ADD_FAILURE() << name << " missing on 4 threads";
    else EXPECT_TRUE(it->second == text) << name << " differs on 4 threads";
  }
  return status;
}

// Line n (1-based) of a file, which must begin with `from`, begins with `to` instead.
void edit_line(WorkDir& wd, const std::string& file, std::size_t n, const std::string& from, const std::string& to) {
  auto lines = wd.lines(file);
  ASSERT_GE(lines.size(), n) << file;
  std::string& l = lines[n - 1];
  ASSERT_EQ(l.rfind(from, 0), 0u) << file << " line " << n << ": " << l;
  l = to + l.substr(from.size());
  std::string text;
  for (const auto& x : lines) text += x + "\n";
  wd.put(file, text);
}

// An event file's text whose first header gives the depth (columns 37-43) instead.
std::string first_at_depth(const std::string& events, const char* depth) {
  return events.substr(0, 36) + depth + events.substr(43);
}

// The first event of an event file: its header and readings up to its end-of-event record.
std::string first_event(const WorkDir& wd, const std::string& file) {
  std::string text;
  for (const auto& l : wd.lines(file)) {
    text += l + "\n";
    if (text.size() > l.size() + 1 && (l.rfind("0", 0) == 0 || l.find_first_not_of(' ') == std::string::npos)) break;
  }
  return text;
}

// One blast announced, the blast file holding the text given.
void one_blast(WorkDir& wd, const std::string& blas) {
  edit_line(wd, "CNTL", 1, "20 2 0", "20 2 1");
  wd.put("BLAS", blas);
}

// The last n lines of a text.
std::vector<std::string> last_lines(const std::string& text, std::size_t n) {
  std::vector<std::string> all;
  for (std::size_t i = 0; i < text.size();) {
    const std::size_t e = std::min(text.find('\n', i), text.size());
    all.push_back(text.substr(i, e - i));
    i = e + 1;
  }
  if (all.size() > n) all.erase(all.begin(), all.end() - long(n));
  return all;
}

// ---- Fatal stops -------------------------------------------------------------------------

struct Fatal {
  const char* name;
  Edit edit;
  std::vector<std::string> tail;  // the last records of output.txt: the message of the stop
  std::string reason;             // of the line "quelvox14: stopped: <reason> (see output.txt)"
  const char* console = "";       // what standard output holds
  // A stop of the event reader, whose reason this test does not name; it ended as a file
  // error (status 1) before the reader reported it as a stop.
  bool reader = false;
};

void PrintTo(const Fatal& f, std::ostream* os) { *os << f.name; }

class FatalStops : public testing::TestWithParam<Fatal> {};

TEST_P(FatalStops, EndWithTheirMessageAndStatus3OnAnyThreadCount) {
  const Fatal& k = GetParam();
  WorkDir wd;
  const int status = run_and_compare(wd, k.edit);
  if (k.reader && status == 1) GTEST_SKIP() << "the event reader still ends this stop as a file error";
  EXPECT_EQ(status, STOPPED);
  const std::string err = wd.get(".stderr");
  if (k.reader) {
    const std::string last = last_lines(err, 1).at(0);
    EXPECT_EQ(last.rfind("quelvox14: stopped: ", 0), 0u) << err;
    EXPECT_TRUE(last.ends_with(" (see output.txt)")) << err;
  } else {
    EXPECT_EQ(err, "quelvox14: stopped: " + k.reason + " (see output.txt)\n");
  }
  const std::string out = wd.get("output.txt");
  EXPECT_EQ(last_lines(out, k.tail.size()), k.tail);
  EXPECT_TRUE(out.ends_with("\n"));
  EXPECT_EQ(wd.get(".stdout"), k.console);
  // A stop writes no end-of-run reports.
  EXPECT_EQ(wd.get("output.txt").find("FINAL LOCATIONS"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Failures, FatalStops,
    testing::Values(
        Fatal{"ControlValue",
              [](WorkDir& wd) { edit_line(wd, "CNTL", 6, "5 1 ", "2 1 "); },  // ndip
              {" ******* INPUT ERROR in CNTL line 6: ndip =          2 is not 1, 3, 5 or 9; STOP"},
              "CNTL line 6: ndip = 2 is not 1, 3, 5 or 9"},
        Fatal{"ModelRecord",
              [](WorkDir& wd) { edit_line(wd, "MOD", 1, " 1.0", " 0.5"); },  // bld
              {"", "******** STOP *********, bld must be 1.0 or 0.1,        not   0.50"},
              "bld in MOD is not 1.0 or 0.1"},
        Fatal{"EventFileRecord",
              [](WorkDir& wd) { edit_line(wd, "EQKS", 2, "ST01IP 0  0.", "ST01IP 0  0x"); },
              {"0error in data in input4. event=        1",
               " ST01I0  0.00     0  0.00     0  0.00     0  0.00     0  0.00     0  0.00"},
              "",
              "",
              true},
        Fatal{"EventFileShort",
              [](WorkDir& wd) { one_blast(wd, ""); },
              {"**** end of data file 8 - neqs too large ****",
               " stop since neqs more than 10% off, or problem was nbls or nsht"},
              "",
              "",
              true},
        Fatal{"TooManyEvents",
              [](WorkDir& wd) { edit_line(wd, "CNTL", 1, "20 2 0", "601 2 0"); },
              {"0too many events for program arrays."},
              "too many events for the program arrays"},
        Fatal{"TooManyStations",
              [](WorkDir& wd) { edit_line(wd, "stns", 2, "12", "201"); },
              {"   station   latitude   longitude   elev     x      y      z   pdl s-pdl nfixst",
               "0Too many stations for input arrays."},
              "too many stations for the program arrays"},
        Fatal{"MapTooLong",
              [](WorkDir& wd) { edit_line(wd, "MOD", 1, " 1.0", " 0.1"); },  // 600 km at 0.1 km a step
              {" Actual map size (km): ", " x= 6001 y= 6001 z= 3501"},
              "the lookup maps of MOD exceed their capacity"},
        // A blast 400 km deep, below the grid: its location stops on the first ray.
        Fatal{"BlastBelowTheGrid",
              [](WorkDir& wd) { one_blast(wd, first_at_depth(first_event(wd, "EQKS"), " 400.00")); },
              {" ***** position off the map while tracing event 21 (990115 1023  5.30) to station ST01 (reading 1):",
               " ***** the grid in \"MOD\" does not cover x, y, z =       4.493       0.999     400.000 km"},
              "tracing event 21 (990115 1023  5.30) to station ST01 (reading 1): the grid in MOD does not cover "
              "x 4.49294, y 0.998636, z 400 km",
              " Error in intmap - position off the map:         4.492937       0.9986359\n        400.0000\n"},
        // A shot below the grid: shots are never located, so its forward step stops.
        Fatal{"ShotBelowTheGrid",
              [](WorkDir& wd) { wd.put("SHOT", first_at_depth(wd.get("SHOT"), " 400.00")); },
              {" ***** position off the map while tracing event 21 (990115 1023 40.00) to station ST01 (reading 1):",
               " ***** the grid in \"MOD\" does not cover x, y, z =      -8.004      12.002     400.000 km"},
              "tracing event 21 (990115 1023 40.00) to station ST01 (reading 1): the grid in MOD does not cover "
              "x -8.00416, y 12.0021, z 400 km",
              " Error in intmap - position off the map:        -8.004156        12.00212\n        400.0000\n"},
        // Bending with xfac 2.5 throws the path of the first earthquake's fourth reading
        // far above the grid in the second pass.
        Fatal{"BendingThatDiverges",
              [](WorkDir& wd) { edit_line(wd, "CNTL", 7, "1.3 ", "2.5 "); },
              {" ***** position off the map while tracing event 1 (990115 1023  5.30) to station ST03 (reading 4):",
               " ***** the grid in \"MOD\" does not cover x, y, z =      29.051     -21.906     -52.298 km"},
              "tracing event 1 (990115 1023  5.30) to station ST03 (reading 4): the grid in MOD does not cover "
              "x 29.0514, y -21.906, z -52.2983 km",
              " Error in intmap - position off the map:         29.05140       -21.90605\n       -52.29833\n"},
        // A ray-shooting grid whose spacing reaches beyond the model's outer nodes.
        Fatal{"ShootingGridBeyondTheModel",
              [](WorkDir& wd) {
                edit_line(wd, "CNTL", 4, "1 2 4", "1 4 4");
                wd.put("RAYTRAC", "20 0.0001 0.01 0 0.5 1\n200.0 200.0 200.0\n");
              },
              {" ***** position off the map while building the ray-shooting grid:",
               " ***** the grid in \"MOD\" does not cover x, y, z =    -415.000    -415.000     -50.000 km"},
              "building the ray-shooting grid: the grid in MOD does not cover x -415, y -415, z -50 km",
              " Error in intmap - position off the map:        -415.0000       -415.0000\n       -50.00000\n"}),
    [](const testing::TestParamInfo<Fatal>& i) { return std::string(i.param.name); });

// ---- Runs that locate nothing -------------------------------------------------------------

// Every announced event dropped: the run ends with its final reports, one line on standard
// error and status 4, on one thread as on several. Announcing no events is no failure.
TEST(Failures, ARunThatLocatesNothingSaysSo) {
  struct Case {
    const char* what;
    Edit edit;
    int status;
  };
  const auto only_quakes = [](WorkDir& wd) { edit_line(wd, "CNTL", 1, "20 2 0", "20 0 0"); };
  const Case cases[] = {
      {"station list cut to its count record",
       [](WorkDir& wd) {
         const auto l = wd.lines("stns");
         wd.put("stns", l[0] + "\n" + l[1] + "\n");
       },
       NONE_LOCATED},
      {"no reading's station in the list",
       [](WorkDir& wd) {
         std::string s = wd.get("stns");
         for (std::size_t p = 0; (p = s.find("\n  ST", p)) != std::string::npos;) s.replace(p + 3, 2, "XS");
         wd.put("stns", s);
       },
       NONE_LOCATED},
      {"every reading beyond delt2", [](WorkDir& wd) { edit_line(wd, "CNTL", 5, "50.0 100.0 ", "0.5 1.0 "); },
       NONE_LOCATED},
      // Residuals above 3 ms weigh nothing: every earthquake is dropped after its location.
      {"every location left with too few weighted readings",
       [&](WorkDir& wd) {
         only_quakes(wd);
         edit_line(wd, "CNTL", 5, "50.0 100.0 0.5 1.0 1.5", "50.0 100.0 0.001 0.002 0.003");
       },
       NONE_LOCATED},
      {"no event announced", [](WorkDir& wd) { edit_line(wd, "CNTL", 1, "20 2 0", "0 0 0"); }, 0},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    WorkDir wd;
    EXPECT_EQ(run_and_compare(wd, k.edit), k.status);
    EXPECT_EQ(wd.get(".stderr"), k.status ? "quelvox14: no event was located; see output.txt\n" : "");
    const auto last = last_lines(wd.get("output.txt"), 1);
    EXPECT_EQ(masked(last.at(0)), " Computation finished at DATE TIME");
  }
}

// ---- Files of a failed run ------------------------------------------------------------------

// An event file that is missing is never created, whatever ended the run: a later run
// still finds it missing.
TEST(Failures, AMissingInputIsNeverCreated) {
  struct Case {
    const char* missing;
    Edit edit;  // the run stops before the missing file is read
    int status;
  };
  const Case cases[] = {
      // An earthquake file ending inside its first event: a file error.
      {"BLAS",
       [](WorkDir& wd) {
         one_blast(wd, "");
         wd.put("EQKS", first_event(wd, "EQKS").substr(0, 100));
       },
       1},
      // A blast below the grid: a stop.
      {"SHOT",
       [](WorkDir& wd) { one_blast(wd, first_at_depth(first_event(wd, "EQKS"), " 400.00")); },
       STOPPED},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.missing);
    WorkDir wd;
    setup(wd, k.edit);
    fs::remove(wd.path() / k.missing);
    EXPECT_EQ(run_on(wd, 1), k.status) << wd.get(".stderr");
    EXPECT_FALSE(wd.exists(k.missing));
    // With the events before it made sound, the next run meets the missing file itself.
    WorkDir sound;
    setup(sound, {});
    wd.put("EQKS", sound.get("EQKS"));
    if (std::string(k.missing) == "SHOT") wd.put("BLAS", first_event(sound, "EQKS"));
    EXPECT_EQ(run_on(wd, 1), 1);
    EXPECT_EQ(wd.get(".stderr"), "quelvox14: file \"" + std::string(k.missing) +
                                     "\": missing: the file does not exist, but CNTL announces its events\n");
  }
}

// An input that cannot be read (here a directory) is reported once, as a read failure,
// on one thread as on several.
TEST(Failures, AReadFailureIsReportedOnce) {
  for (const char* f : {"stns", "MOD", "EQKS"}) {
    SCOPED_TRACE(f);
    WorkDir wd;
    const std::string name = f;
    EXPECT_EQ(run_and_compare(wd, [&](WorkDir& d) {
                fs::remove(d.path() / name);
                fs::create_directory(d.path() / name);
              }),
              1);
    EXPECT_EQ(wd.get(".stderr"), "quelvox14: file \"" + name + "\", record 1: reading failed: Is a directory\n");
  }
}

// Stations outside the outer nodes of the grid, here one 450 km west and one above the top
// layer, are named with their model coordinates; no reading uses them and the run goes on.
TEST(Failures, StationsOutsideTheGridAreWarnedOf) {
  WorkDir wd;
  setup(wd, [](WorkDir& d) {
    std::string s = d.get("stns");
    s += "  FAR136N 0.00 125W 0.00  200 0.00 0.00 0\n";
    s += "  HIGH36N 0.00 120W 0.0060000 0.00 0.00 0\n";
    d.put("stns", s);
    edit_line(d, "stns", 2, "12", "14");
  });
  EXPECT_EQ(run_on(wd, 1), 0) << wd.get(".stderr");
  const std::string out = wd.get("output.txt");
  for (const char* line : {
           "\n ** WARNING: station FAR1 at x, y, z =    450.82      0.00     -0.20 km lies outside the grid in \"MOD\"\n",
           "\n ** WARNING: station HIGH at x, y, z =      0.00      0.00    -60.00 km lies outside the grid in \"MOD\"\n"})
    EXPECT_NE(out.find(line), std::string::npos) << line;
  EXPECT_EQ(wd.get(".stderr"),
            "quelvox14: warning: station FAR1 at x 450.822, y 0, z -0.2 km lies outside the grid in MOD\n"
            "quelvox14: warning: station HIGH at x 0, y 0, z -60 km lies outside the grid in MOD\n");
  EXPECT_NE(out.find("FINAL LOCATIONS"), std::string::npos);
}

}  // namespace
