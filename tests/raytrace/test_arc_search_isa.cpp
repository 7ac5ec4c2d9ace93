// The arc search gives the same bits on every instruction set the processor has: times,
// chosen arcs and stored paths, and the same stop on a velocity of zero or less.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "../support/workdir.h"
#include "model/batched_lookup.h"
#include "raytrace/approx_raytrace.h"
#include "shared/stop.h"
#include "shared/textio.h"
#include "test_approx_fixture.h"

using namespace rt_test;

namespace {

const LookupIsa ISAS[] = {LookupIsa::scalar, LookupIsa::avx2, LookupIsa::avx512};

struct Result {
  float tt;
  int kcurv, kdip, npts;
  std::vector<float> path;
  bool operator==(const Result& o) const {
    return std::memcmp(&tt, &o.tt, sizeof tt) == 0 && kcurv == o.kcurv && kdip == o.kdip && npts == o.npts &&
           path == o.path;
  }
};

struct Case {
  const char* what;
  int i3d, ndip, iskip;
  float e[3], s[3];
  int mfast, kcurv, kdip;
};

// Searches in a model with lateral changes; i3d 3 with a deep source lets arcs follow the
// deepest interior node plane.
Result search(const Case& c) {
  reset();
  make_grid(nodes(-10, 140, 10), nodes(-80, 80, 10), nodes(-10, 90, 5),
            [](double x, double y, double z) { return 4.0 + 0.06 * z + 0.4 * std::sin(0.07 * x - 0.05 * y); });
  typical_controls();
  CONTRL.i3d = c.i3d;
  CONTRL.ndip = c.ndip;
  CONTRL.iskip = c.iskip;
  Result r{};
  r.kcurv = c.kcurv;
  r.kdip = c.kdip;
  RAYWEB(3, 0, c.e[0], c.e[1], c.e[2], c.s[0], c.s[1], c.s[2], r.tt, c.mfast, r.kcurv, r.kdip);
  r.npts = RPATH.nraypt(3);
  for (int k = 1; k <= r.npts; ++k)
    for (int e = 1; e <= 3; ++e) r.path.push_back(RPATH.raypt(e, k, 3));
  return r;
}

class ArcSearchIsa : public ::testing::Test {
 protected:
  LookupIsa best = lookup_isa();
  SEARCH_REUSE_t reuse = SEARCH_REUSE;
  void SetUp() override { SEARCH_REUSE.on = false; }
  void TearDown() override {
    set_lookup_isa(best);
    SEARCH_REUSE = reuse;
  }
};

TEST_F(ArcSearchIsa, EverySearchGivesTheSameBits) {
  const Case cases[] = {
      {"full search, nine planes", 2, 9, 0, {20, 5, 12}, {95, -30, -0.5f}, 0, 0, 0},
      {"five planes, one skipped each side", 2, 5, 1, {0, 0, 8}, {60, 50, 0}, 0, 0, 0},
      {"narrow search from a remembered arc", 2, 9, 0, {20, 5, 12}, {95, -30, -0.5f}, 2, 4, 6},
      {"arcs below the deepest interior plane", 3, 9, 0, {10, 0, 30}, {120, 40, 0}, 0, 0, 0},
      {"short chord", 2, 9, 0, {10, 0, 3}, {13, 1, 2}, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    set_lookup_isa(LookupIsa::scalar);
    const Result ref = search(c);
    EXPECT_GT(ref.npts, 2);
    for (LookupIsa isa : ISAS) {
      if (!set_lookup_isa(isa)) continue;
      EXPECT_TRUE(search(c) == ref) << int(isa);
    }
  }
}

// A negative velocity below 20 km: the straight line stays above it, the deeper arcs of
// the search reach it; the first segment met, in the order the arcs are searched, is named.
TEST_F(ArcSearchIsa, VelocityNotAboveZeroOnAnArcStopsAtTheFirstSegmentMet) {
  std::vector<std::string> first;
  for (LookupIsa isa : ISAS) {
    if (!set_lookup_isa(isa)) continue;
    testing_support::WorkDir dir;
    reset();
    make_grid(nodes(-10, 60, 5), nodes(-20, 20, 5), nodes(0, 40, 5), [](double, double, double z) { return 20.0 - z; });
    typical_controls();
    float tt;
    int kc = 0, kd = 0;
    {
      testing_support::InDir in(dir.path());
      try {
        RAYWEB(1, 0, 0, 0, 4, 50, 0, 4, tt, 0, kc, kd);
        ADD_FAILURE() << "no stop";
      } catch (const RunStop& s) {
        EXPECT_EQ(s.status, STATUS_STOPPED);
      }
      close_all_files();
    }
    const auto lines = dir.lines("output.txt");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], " **** ERROR IN TTIME ****, velocity le 0.0");
    if (first.empty())
      first = lines;
    else
      EXPECT_EQ(lines, first) << int(isa);
  }
  ASSERT_FALSE(first.empty());
  // The segment named runs from a point still above 0 to one at or below it.
  float v1 = 0, v2 = 0;
  int j = 0, j1 = 0;
  ASSERT_EQ(std::sscanf(first[2].c_str(), "%d %f %d %f", &j, &v1, &j1, &v2), 4);
  EXPECT_EQ(j1, j + 1);
  EXPECT_TRUE(v1 <= 0.0f || v2 <= 0.0f);
}

}  // namespace
