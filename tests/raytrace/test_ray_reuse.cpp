// Arc searches taken over from an identical one: whole runs write the same files with
// and without, and a search taken over leaves every record as the search itself does.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "../inversion/relocation_fixture.h"
#include "../support/workdir.h"
#include "driver/driver.h"
#include "inversion/location.h"
#include "inversion/reset.h"
#include "model/batched_lookup.h"
#include "model/model_snapshot.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"
#include "test_approx_fixture.h"

namespace fs = std::filesystem;
using testing_support::InDir;
using testing_support::masked;
using testing_support::WorkDir;

namespace {

// Turns the reuse on or off for one scope.
struct Reuse {
  SEARCH_REUSE_t saved = SEARCH_REUSE;
  // The member initialiser of saved runs before this body, so the old setting is kept before it is
  // overwritten. The counter starts at 0, so hits read inside the scope belong to that scope
  // alone.
  explicit Reuse(bool on) { SEARCH_REUSE = {on, 0}; }
  // Puts back the old switch and the old counter together, so a caller must copy SEARCH_REUSE.hits
  // out before the scope closes.
  ~Reuse() { SEARCH_REUSE = saved; }
};

// The files of a whole in-process run of an example; the searches taken over in hits.
std::map<std::string, std::string> run_example(const char* example, bool reuse, long& hits) {
  WorkDir wd;
  // The example is copied into a fresh directory, so the run leaves the source tree as it was and
  // both runs start from the same input files.
  for (const auto& e : fs::directory_iterator(fs::path(QV_SOURCE_DIR) / "examples" / example))
    fs::copy_file(e.path(), wd.path() / e.path().filename());
  std::map<std::string, std::string> files;
  {
    InDir in(wd.path());
    Reuse r(reuse);
    // Both runs share one process and its global records, so each has to begin with its own reset.
    reset();
    // EXPECT rather than ASSERT: the ASSERT macros return without a value, which a function
    // returning a map cannot do.
    EXPECT_EQ(run_program(), 0);
    // Must be read before the block closes, when r restores the former counter.
    hits = SEARCH_REUSE.hits;
  }
  // Reads the whole directory, copied inputs included, so a run that altered an input would show
  // as well.
  for (const auto& e : fs::directory_iterator(wd.path()))
    files[e.path().filename().string()] = masked(wd.get(e.path().filename().string()));
  return files;
}

TEST(RayReuse, WholeRunsWriteTheSameFilesWithAndWithout) {
  for (const char* example : {"basic", "invert"}) {
    SCOPED_TRACE(example);
    long hits_on = 0, hits_off = 0;
    const auto on = run_example(example, true, hits_on);
    const auto off = run_example(example, false, hits_off);
    EXPECT_GT(hits_on, 0);  // the P leg of an S-P reading repeats the P reading's search
    EXPECT_EQ(hits_off, 0);
    // Equal counts, together with every name of off being found in on, mean that both runs left
    // the same set of files.
    ASSERT_EQ(on.size(), off.size());
    for (const auto& [name, text] : off) {
      // Has to stop here on a missing name, since at() below would throw.
      ASSERT_TRUE(on.count(name)) << name;
      EXPECT_EQ(on.at(name), text) << name;
    }
  }
}

// Everything a search leaves behind.
struct After {
  float tt;
  int kcurv, kdip;
  // The whole record is kept, not just the ray of the reading searched, so a path written into the
  // slot of another reading is noticed.
  RPATH_t path;
  WEIGHT_t weight;
  int nz1;
};

struct Call {
  int no, iphs;
  float e[3], s[3];
  int mfast, kcurv, kdip;
  float vel_change;  // added to one node before the call (0: the grid as it is)
};

// The states after each call of a sequence of searches.
std::vector<After> searches(const std::vector<Call>& calls, bool reuse, long& hits) {
  Reuse r(reuse);
  reset();
  rt_test::make_grid(rt_test::nodes(-10, 140, 10), rt_test::nodes(-80, 80, 10), rt_test::nodes(-10, 80, 10),
                     [](double x, double y, double z) { return 4.0 + 0.05 * z + 0.3 * std::sin(0.05 * x + 0.03 * y); });
  rt_test::typical_controls();
  std::vector<After> out;
  for (const Call& k : calls) {
    VMOD3D.vel(5, 9, 3) = float(double(VMOD3D.vel(5, 9, 3)) + k.vel_change);
    if (k.vel_change != 0) model_changed();
    After a;
    a.kcurv = k.kcurv;
    a.kdip = k.kdip;
    RAYWEB(k.no, k.iphs, k.e[0], k.e[1], k.e[2], k.s[0], k.s[1], k.s[2], a.tt, k.mfast, a.kcurv, a.kdip);
    std::memcpy(&a.path, &RPATH, sizeof a.path);
    a.weight = WEIGHT;
    a.nz1 = MODINV.nz1;
    out.push_back(a);
  }
  hits = SEARCH_REUSE.hits;
  return out;
}

TEST(RayReuse, ASearchTakenOverLeavesEveryRecordAsTheSearchDoes) {
  const float e[3] = {20, 5, 12}, s[3] = {95, -30, -0.5f}, s2[3] = {70, 40, 0};
  const struct {
    const char* what;
    std::vector<Call> calls;
    // Searches taken over with the reuse on. In the case with the other station, calls 2 and 4
    // count: the P search to s2 in between does not displace the earlier result. With another
    // source in between the count is 0, although call 3 repeats call 1.
    long hits;
  } cases[] = {
      {"same search into another reading", {{1, 0, {20, 5, 12}, {95, -30, -0.5f}, 0, 0, 0, 0}, {2, 0, {20, 5, 12}, {95, -30, -0.5f}, 0, 7, 3, 0}}, 1},
      {"other set, other station, then a repeat",
       {{1, 0, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 0, 0, 0, 0},
        {2, 1, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 0, 0, 0, 0},
        {3, 0, {e[0], e[1], e[2]}, {s2[0], s2[1], s2[2]}, 0, 0, 0, 0},
        {4, 1, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 0, 0, 0, 0}},
       2},  // the full P search times the S search along
      {"narrow searches from other curvature steps",
       {{1, 0, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 2, 3, 5, 0},
        {2, 0, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 2, 4, 5, 0},
        {3, 0, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 1, 3, 5, 0}},
       1},
      {"the grid changed between", {{1, 0, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 0, 0, 0, 0}, {2, 0, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 0, 0, 0, 0.25f}}, 0},
      {"another source between",
       {{1, 0, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 0, 0, 0, 0},
        {2, 0, {21, 5, 12}, {s[0], s[1], s[2]}, 0, 0, 0, 0},
        {3, 0, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 0, 0, 0, 0}},
       0},
      {"a straight line kept for its short chord: the curvature step and plane stay as they come",
       {{1, 0, {e[0], e[1], e[2]}, {20.5f, 5, 12}, 0, 0, 0, 0}, {2, 0, {e[0], e[1], e[2]}, {20.5f, 5, 12}, 0, 3, 7, 0}},
       1},
      {"an S search after the P search of a short chord",
       {{1, 0, {e[0], e[1], e[2]}, {20.5f, 5, 12}, 0, 0, 0, 0}, {2, 1, {e[0], e[1], e[2]}, {20.5f, 5, 12}, 0, 3, 7, 0}},
       1},
      {"an S search after the P search of a vertical chord",
       {{1, 0, {e[0], e[1], e[2]}, {e[0], e[1], -0.5f}, 0, 0, 0, 0}, {2, 1, {e[0], e[1], e[2]}, {e[0], e[1], -0.5f}, 0, 3, 7, 0}},
       1},
      {"an S search after a narrow P search", {{1, 0, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 2, 3, 5, 0}, {2, 1, {e[0], e[1], e[2]}, {s[0], s[1], s[2]}, 2, 3, 5, 0}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    long hits_off = 0, hits_on = 0;
    // The run without reuse is the reference; the same calls then run again on a newly built grid.
    const auto off = searches(c.calls, false, hits_off);
    const auto on = searches(c.calls, true, hits_on);
    EXPECT_EQ(hits_off, 0);
    EXPECT_EQ(hits_on, c.hits);
    ASSERT_EQ(on.size(), off.size());
    // States are compared after every call, so a difference that a later search would overwrite is
    // still found.
    for (std::size_t n = 0; n < on.size(); ++n) {
      // Compares bits rather than values: 0 and -0 would differ here, while == takes them as
      // equal.
      EXPECT_EQ(std::memcmp(&on[n].tt, &off[n].tt, sizeof(float)), 0) << n;
      EXPECT_EQ(on[n].kcurv, off[n].kcurv) << n;
      EXPECT_EQ(on[n].kdip, off[n].kdip) << n;
      EXPECT_EQ(std::memcmp(&on[n].path, &off[n].path, sizeof(RPATH_t)), 0) << n;
      EXPECT_EQ(std::memcmp(&on[n].weight, &off[n].weight, sizeof(WEIGHT_t)), 0) << n;
      EXPECT_EQ(on[n].nz1, off[n].nz1) << n;
    }
  }
}

}  // namespace

namespace {

// A reading traced as the location traces it: the arc search, then bending.
struct Trace {
  int no, iphs, nitpb;
  float e[3], s[3];
  float vel_change;
};

// Everything the bending leaves behind, after each trace of a sequence.
struct Bent {
  float tt;
  int iter;
  PATHM_t pathm;
  TEMP_t temp;
  PAT_t pat;
  UPB_t upb;
  RPATH_t path;
  WEIGHT_t weight;
};

std::vector<Bent> traces(const std::vector<Trace>& calls, bool reuse, int iuseq, long& hits) {
  Reuse r(reuse);
  reset();
  rt_test::make_grid(rt_test::nodes(-10, 140, 10), rt_test::nodes(-80, 80, 10), rt_test::nodes(-10, 80, 10),
                     [](double x, double y, double z) { return 4.0 + 0.05 * z + 0.3 * std::sin(0.05 * x + 0.03 * y); });
  rt_test::typical_controls();
  CONTRL.iuseq = iuseq;
  std::vector<Bent> out;
  for (const Trace& k : calls) {
    VMOD3D.vel(5, 9, 3 + VMOD3D.nz) = float(double(VMOD3D.vel(5, 9, 3 + VMOD3D.nz)) + k.vel_change);
    if (k.vel_change != 0) model_changed();
    Bent b;
    int kc = 0, kd = 0;
    RAYWEB(k.no, k.iphs, k.e[0], k.e[1], k.e[2], k.s[0], k.s[1], k.s[2], b.tt, 0, kc, kd);
    MINIMA(k.no, k.iphs, b.tt, k.nitpb, b.iter);
    b.pathm = PATHM;
    b.temp = TEMP;
    b.pat = PAT;
    b.upb = UPB;
    std::memcpy(&b.path, &RPATH, sizeof b.path);
    b.weight = WEIGHT;
    out.push_back(b);
  }
  hits = SEARCH_REUSE.hits;
  return out;
}

TEST(RayReuse, ABendingTakenOverLeavesEveryRecordAsTheBendingDoes) {
  const Trace p1{1, 0, 10, {20, 5, 12}, {95, -30, -0.5f}, 0}, p2{2, 0, 10, {20, 5, 12}, {95, -30, -0.5f}, 0};
  const struct {
    const char* what;
    int iuseq;
    std::vector<Trace> calls;
    // A repeated reading gives 2, one search and one bending. With the limit cut from 10 sweeps to
    // 1 only the search is taken over, giving 1. With an S reading between, its search counts 1,
    // its bending is new, and the third reading adds 2, giving 3.
    long hits;  // searches and bendings taken over
  } cases[] = {
      {"the same reading traced into another", 0, {p1, p2}, 2},
      {"the same in a Q run", 1, {p1, p2}, 2},
      {"fewer sweeps allowed", 0, {p1, {2, 0, 1, {20, 5, 12}, {95, -30, -0.5f}, 0}}, 1},
      {"another set between", 0, {p1, {2, 1, 10, {20, 5, 12}, {95, -30, -0.5f}, 0}, {3, 0, 10, {20, 5, 12}, {95, -30, -0.5f}, 0}}, 3},
      {"the second set changed between", 0, {p1, {2, 0, 10, {20, 5, 12}, {95, -30, -0.5f}, 0.5f}}, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    long hits_off = 0, hits_on = 0;
    const auto off = traces(c.calls, false, c.iuseq, hits_off);
    const auto on = traces(c.calls, true, c.iuseq, hits_on);
    EXPECT_EQ(hits_on, c.hits);
    ASSERT_EQ(on.size(), off.size());
    for (std::size_t n = 0; n < on.size(); ++n) {
      EXPECT_EQ(std::memcmp(&on[n].tt, &off[n].tt, sizeof(float)), 0) << n;
      EXPECT_EQ(on[n].iter, off[n].iter) << n;
      EXPECT_EQ(std::memcmp(&on[n].pathm, &off[n].pathm, sizeof(PATHM_t)), 0) << n;
      EXPECT_EQ(std::memcmp(&on[n].temp, &off[n].temp, sizeof(TEMP_t)), 0) << n;
      EXPECT_EQ(std::memcmp(&on[n].pat, &off[n].pat, sizeof(PAT_t)), 0) << n;
      EXPECT_EQ(std::memcmp(&on[n].upb, &off[n].upb, sizeof(UPB_t)), 0) << n;
      EXPECT_EQ(std::memcmp(&on[n].path, &off[n].path, sizeof(RPATH_t)), 0) << n;
      EXPECT_EQ(std::memcmp(&on[n].weight, &off[n].weight, sizeof(WEIGHT_t)), 0) << n;
    }
  }
}

}  // namespace

namespace {

// S slower than 0 below 35 km, P still positive there: the P search, timing the S search
// along, must not stop; the S search then stops as it does by itself.
TEST(RayReuse, AnSSearchThatStopsStopsTheSameAfterThePSearch) {
  std::vector<std::string> out[2];
  for (bool reuse : {false, true}) {
    Reuse r(reuse);
    WorkDir wd;
    reset();
    rt_test::make_grid(rt_test::nodes(-10, 140, 10), rt_test::nodes(-80, 80, 10), rt_test::nodes(-10, 80, 10),
                       [](double, double, double) { return 5.0; });
    for (int k = 1; k <= VMOD3D.nz; ++k)
      for (int j = 1; j <= VMOD3D.ny; ++j)
        for (int i = 1; i <= VMOD3D.nx; ++i) VMOD3D.vel(i, j, k + VMOD3D.nz) = VMOD3D.zgrid(k) > 30.0f ? -1.0f : 3.0f;
    model_changed();
    rt_test::typical_controls();
    float tt;
    int kc = 0, kd = 0;
    {
      InDir in(wd.path());
      RAYWEB(1, 0, 20, 5, 12, 95, -30, -0.5f, tt, 0, kc, kd);
      try {
        RAYWEB(2, 1, 20, 5, 12, 95, -30, -0.5f, tt, 0, kc, kd);
        ADD_FAILURE() << "no stop";
      } catch (const RunStop&) {
      }
      close_all_files();
    }
    EXPECT_EQ(SEARCH_REUSE.hits, 0);
    out[reuse] = wd.lines("output.txt");
  }
  ASSERT_EQ(out[0].size(), 3u);
  EXPECT_EQ(out[0][0], " **** ERROR IN TTIME ****, velocity le 0.0");
  EXPECT_EQ(out[1], out[0]);
}

}  // namespace

namespace {

// The S search is timed along with a full P search only for an event with an S-P reading
// at the station: elsewhere no S value is looked up (with arc searches alone, every value
// then has a cell search of its own), however usable the S model.
TEST(RayReuse, TheSSearchIsTimedAlongOnlyForAnEventWithAnSReadingThere) {
  const reloc_test::Model md{5.0, 0.04};
  const double truth[4] = {3, -2, 9, 4}, trial[4] = {6, -4, 7, 3.5};
  const struct {
    const char* what;
    int sp;         // S-P instead of P at every sp-th station (0: none)
    bool extra_sp;  // and an S-P reading beside the P reading of station 2
    bool along;
  } cases[] = {
      {"P readings only", 0, false, false},
      {"S-P readings at stations without a P reading", 3, false, false},
      {"an S-P reading beside a P reading", 0, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir wd;
    InDir in(wd.path());
    reset();
    reloc_test::location_controls();
    CONTRL.i3d = 0;
    CONTRL.nitloc = 2;
    STRT(0);
    reloc_test::velocity_grid(md);
    reloc_test::event(1, md, truth, trial, c.sp);
    if (c.extra_sp) {
      const int no = ++EVENTS.kobs(1);
      OBSERV.iobsta(no, 1) = 2;
      OBSERV.obswt(no, 1) = 1.0f;
      OBSERV.iphs(no, 1) = 1;
      OBSERV.tobs(no, 1) = 1.5f;
      HYPINV.delta(no, 1) = HYPINV.delta(2, 1);
    }
    const LOOKUP_COUNT_t before = LOOKUP_COUNT;
    int nwr = 0;
    LOCEQK(1, 0, nwr);
    close_all_files();
    const long s_values = (LOOKUP_COUNT.values - before.values) - (LOOKUP_COUNT.cells - before.cells);
    EXPECT_EQ(s_values > 0, c.along) << s_values;
  }
}

}  // namespace
