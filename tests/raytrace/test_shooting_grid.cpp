// The ray-shooting grid: node counts and positions, the z shortening, the capacity stops,
// the log records, the lookup maps, the cell lookup and the exact reciprocals of cell sizes.
#include <cmath>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "shared/stop.h"
#include "shooting_fixture.h"

using namespace shooting_test;
using Lines = std::vector<std::string>;

namespace {

class ShootingGrid : public ShootingTest {};

TEST_F(ShootingGrid, NodesFrameValuesAndLogRecords) {
  // Inner velocity nodes at -60..60 (x, y) and the top node at -10 km.
  build_model([](float x, float y, float z) { return 5.0f + 0.01f * x - 0.02f * y + 0.03f * z; }, 2.0f);
  rewind_file("rkplog.txt");
  RAYDE.ides = 2;
  BLDRTGRD();
  const UMOD3D_t& g = UMOD3D;
  EXPECT_EQ(g.nxu, 65);
  EXPECT_EQ(g.nyu, 65);
  EXPECT_EQ(g.nzu, 36);
  EXPECT_EQ(g.xu(1), -64.0f);
  EXPECT_EQ(g.xu(65), 64.0f);
  EXPECT_EQ(g.zu(1), -10.0f);
  EXPECT_EQ(g.zu(36), 60.0f);
  EXPECT_EQ(CADRE.xfmin, -64.0f);
  EXPECT_EQ(CADRE.yfmax, 64.0f);
  EXPECT_EQ(CADRE.zfmax, 60.0f);
  for (int k : {1, 17, 36})
    for (int i : {1, 30, 65}) {
      float v;
      VEL3(0, g.xu(i), g.yu(7), g.zu(k), v);
      EXPECT_EQ(g.uu(i, 7, k), v);
    }
  EXPECT_EQ(g.uu(30, 30, g.nzu + 1), 0.0f);  // one velocity set: the second stays empty
  EXPECT_EQ(lines_of("rkplog.txt"),
            (Lines{"  in routine bldrtgrd", " raytracing grid sampling:", "  dx, dy, dz", "  2.00  2.00  2.00",
                   "  uu-grid dimensions:", "  nxu, nyu, nzu ", "  65  65  36",
                   " xfmin, xfmax:        -64.00000        64.00000",
                   " yfmin, yfmax:        -64.00000        64.00000",
                   " zfmin, zfmax:        -10.00000        60.00000"}));
}

TEST_F(ShootingGrid, EveryPassSamplesTheAdjustedModelAtTheSameNodes) {
  build_model([](float, float, float z) { return 4.0f + 0.1f * z; }, 2.0f, 1.0f,
              [](float, float, float z) { return 2.3f + 0.05f * z; });
  const float x5 = UMOD3D.xu(5), p = UMOD3D.uu(5, 6, 7), s = UMOD3D.uu(5, 6, 7 + UMOD3D.nzu);
  EXPECT_FLOAT_EQ(s, 2.3f + 0.05f * UMOD3D.zu(7));
  for (int k = 1; k <= 2 * VMOD3D.nz; ++k)
    for (int j = 1; j <= VMOD3D.ny; ++j)
      for (int i = 1; i <= VMOD3D.nx; ++i) VMOD3D.vel(i, j, k) *= 1.1f;
  BLDRTGRD();
  EXPECT_EQ(UMOD3D.xu(5), x5);
  EXPECT_FLOAT_EQ(UMOD3D.uu(5, 6, 7), 1.1f * p);
  EXPECT_FLOAT_EQ(UMOD3D.uu(5, 6, 7 + UMOD3D.nzu), 1.1f * s);
}

// A velocity grid whose shooting grid at spacing 1 km has nx x ny nodes (from two inner nodes
// spanning nx - 5 km) and nz nodes (a z range of nz - 1 km, or the z nodes given), with
// `sets` velocity sets.
void big_grid(int nx, int ny, int nz, int sets, std::initializer_list<float> zn = {}) {
  reset();
  VMOD3D_t& m = VMOD3D;
  m.bld = 1.0f;
  set_axis(m.xgrid, m.nx, {-10.0f, 0.0f, float(nx - 5), float(nx + 10)});
  set_axis(m.ygrid, m.ny, {-10.0f, 0.0f, float(ny - 5), float(ny + 10)});
  set_axis(m.zgrid, m.nz, {0.0f, 5.0f, float(nz - 1)});
  if (zn.size()) set_axis(m.zgrid, m.nz, zn);
  CONTRL.iuses = sets;
  for (int k = 1; k <= 2 * m.nz; ++k)
    for (int j = 1; j <= m.ny; ++j)
      for (int i = 1; i <= m.nx; ++i) m.vel(i, j, k) = 5.0f;
  BLDMAP();
  RTBLD = {1.0f, 1.0f, 1.0f};
}

Lines too_large(int required) {
  const std::string n = std::to_string(required);
  return {" size of squared slowness array uu too large", " maxparuu =       8000000",
          " required size =  " + std::string(12 - n.size(), ' ') + n,
          " program stops in subroutine bldrtgrd"};
}

TEST_F(ShootingGrid, FullCapacityIsBuilt) {
  big_grid(200, 200, 100, 2);
  BLDRTGRD();
  EXPECT_EQ(UMOD3D.nxu * UMOD3D.nyu * UMOD3D.nzu * 2, 8000000);
  EXPECT_EQ(UMOD3D.uu(200, 200, 200), 5.0f);
}

TEST_F(ShootingGrid, GridBeyondCapacityStopsWithItsRecordsInBothFiles) {
  struct Case {
    int nx, ny, nz, sets, required;
    float d = 1.0f;
  };
  // One node too many along x or y, with or without a product over 8000000; along z a count
  // over 100 (z nodes 0, 100, 150) is shortened to end at 102 km, 103 nodes, and refused.
  // Spacings of 1e-9 km give counts whose product no integer holds: the size reads as the
  // largest integer.
  for (const Case c : {Case{201, 200, 100, 2, 8040000}, Case{200, 201, 50, 1, 2010000},
                       Case{10, 10, 0, 1, 10300}, Case{10, 10, 10, 1, 2147483647, 1e-9f}}) {
    SetUp();
    if (c.nz) big_grid(c.nx, c.ny, c.nz, c.sets);
    else big_grid(c.nx, c.ny, c.nz, c.sets, {0.0f, 100.0f, 150.0f});
    RTBLD = {c.d, c.d, c.d};
    try {
      BLDRTGRD();
      ADD_FAILURE() << "no stop for " << c.nx << " " << c.ny << " " << c.nz;
    } catch (const RunStop& s) {
      EXPECT_EQ(s.status, STATUS_STOPPED);
    }
    EXPECT_EQ(lines_of("rkplog.txt"), too_large(c.required));
    EXPECT_EQ(dir.lines("output.txt"), too_large(c.required));
    TearDown();
  }
}

TEST_F(ShootingGrid, DeepZRangeIsShortenedBelowTheSecondToLastNode) {
  big_grid(10, 10, 150, 1);  // z nodes 0, 5, 149: 150 nodes at 1 km
  BLDRTGRD();
  // Shortened to end two spacings below the second-to-last velocity node, at 5 km.
  EXPECT_EQ(UMOD3D.nzu, 8);
  EXPECT_EQ(UMOD3D.zu(8), 7.0f);
}

TEST_F(ShootingGrid, MapsNameTheIntervalAtEveryStepStart) {
  // Spacing 2 at map step 1: two steps per interval, 0 beyond the axis.
  build_model([](float, float, float) { return 5.0f; }, 2.0f, 1.0f);
  const RTLOCATE_t& r = RTLOCATE;
  EXPECT_EQ(r.ixlocrt(1), 1);
  EXPECT_EQ(r.ixlocrt(2), 1);
  EXPECT_EQ(r.ixlocrt(3), 2);
  EXPECT_EQ(r.ixlocrt(4), 2);
  EXPECT_EQ(r.ixlocrt(128), 64);
  EXPECT_EQ(r.ixlocrt(129), 65);  // the last node lies on the last step start
  EXPECT_EQ(r.ixlocrt(130), 0);
  EXPECT_EQ(r.izlocrt(71), 36);
  EXPECT_EQ(r.izlocrt(72), 0);
  EXPECT_EQ(lines_of("rkplog.txt"), (Lines{" subroutine bldmaprt", " array sizes:   129  129   71"}));
}

TEST_F(ShootingGrid, MapsHoldTheIntervalOfTheStepStartForAnySpacing) {
  struct Case {
    float d, bld;
  };
  for (const auto [d, bld] : {Case{0.7f, 2.0f}, Case{0.7f, 1.0f}, Case{1.0f, 1.0f}, Case{1.5f, 1.0f}, Case{2.5f, 1.0f}}) {
    build_model([](float, float, float) { return 5.0f; }, d, bld);
    const UMOD3D_t& g = UMOD3D;
    const RTLOCATE_t& r = RTLOCATE;
    int one_per_step = 1;  // the map built advancing at most one node per step
    for (int i = 1; i <= MAXMAP && r.ixlocrt(i) != 0; ++i) {
      const float p = float(double(i) * VMOD3D.bld - r.xofrt);
      if (g.xu(one_per_step + 1) <= p) ++one_per_step;
      const int c = r.ixlocrt(i);
      EXPECT_LE(g.xu(c), p) << d << " step " << i;
      if (c < g.nxu) EXPECT_GT(g.xu(c + 1), p) << d << " step " << i;
      if (d >= bld) EXPECT_EQ(c, one_per_step) << d << " step " << i;
    }
    // Near the lower edge of the region the block needs node 1 and above, never node 0.
    for (float x : {g.xu(3), g.xu(3) + 0.01f, g.xu(4) - 0.01f}) {
      const Eval e = evaluate(x, 0.0f, 10.0f);
      EXPECT_EQ(e.ier, 0) << d;
      EXPECT_NEAR(e.u, 1.0f / 25.0f, 4e-8f) << d;
    }
  }
}

TEST_F(ShootingGrid, MapLongerThanItsCapacityStops) {
  build_model([](float, float, float) { return 5.0f; }, 2.0f, 1.0f);
  VMOD3D.bld = 0.05f;  // 128 km in steps of 50 m
  EXPECT_THROW(BLDMAPRT(), RunStop);
  EXPECT_EQ(lines_of("output.txt"),
            (Lines{" ***** error in array size in common/rtlocate/", " maximum map dimensions (km)=",
                   " x= 1500 y= 1500 z= 1500", " Actual map size (km): ", " x= 2561 y= 2561 z= 1401"}));
}

TEST_F(ShootingGrid, CellLookupAtTheEdgesOfTheRegion) {
  build_model([](float, float, float) { return 5.0f; }, 2.0f, 1.0f);
  const UMOD3D_t& g = UMOD3D;
  const float lo = g.xu(3), hi = g.xu(g.nxu - 2);
  const float inf = std::numeric_limits<float>::infinity(), nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float x, y;
    int ip, jp;
  };
  for (const Case c : {Case{lo, 0.0f, 3, 33}, Case{hi, 0.0f, g.nxu - 2, 33}, Case{std::nextafter(lo, -inf), 0.0f, -1, 33},
                       Case{std::nextafter(hi, inf), nan, 0, 0}, Case{nan, 0.0f, 0, 33}, Case{-inf, inf, -1, 0},
                       Case{0.0f, -100.0f, 33, -1}}) {
    int ip = 9, jp = 9, kp = 9;
    INTMAPRT(c.x, c.y, 0.0f, ip, jp, kp);
    EXPECT_EQ(ip, c.ip) << c.x;
    EXPECT_EQ(jp, c.jp) << c.y;
    EXPECT_EQ(kp, 6);
  }
}

// A quotient by a power of two is the product with its reciprocal, to the bit, whatever the
// quotient (also subnormal or overflowing); every other divisor gets no reciprocal.
TEST(ExactReciprocal, OnlyPowersOfTwoHaveOneAndItsProductsAreTheQuotients) {
  const float inf = std::numeric_limits<float>::infinity();
  struct Case {
    float v;
    bool exact;
  };
  for (const Case c : {Case{1.0f, true}, Case{2.0f, true}, Case{0.5f, true}, Case{-4.0f, true}, Case{0x1p-126f, true},
                       Case{0x1p127f, true}, Case{1.5f, false}, Case{0.3f, false}, Case{0x1p-130f, false},
                       Case{0.0f, false}, Case{inf, false}, Case{std::nanf(""), false}}) {
    const double r = exact_reciprocal(c.v);
    ASSERT_EQ(r != 0.0, c.exact) << c.v;
    if (!c.exact) continue;
    EXPECT_EQ(r, 1.0 / c.v);
    std::mt19937_64 gen(1);
    std::uniform_real_distribution<double> mant(1.0, 2.0);
    std::uniform_int_distribution<int> expo(-1074, 1023);
    for (int n = 0; n < 20000; ++n) {
      const double x = std::ldexp(mant(gen), expo(gen)) * (n % 2 ? -1 : 1);
      const double q = x / c.v, p = x * r;
      ASSERT_EQ(std::memcmp(&q, &p, sizeof q), 0) << x << " / " << c.v;
    }
  }
}

}  // namespace
