// The batched velocity lookup against VEL3 point by point, bit for bit, on every
// instruction set the processor has: values (of one set, or of both from one cell search),
// the weights of every point, WEIGHT after a batch, and the stop at the first point off
// the map.
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "../driver/input_fixture.h"
#include "../raytrace/test_approx_fixture.h"
#include "model/batched_lookup.h"
#include "model/velocity_grid.h"

namespace {

// Plain float coordinates of one point; load() later spreads them over the separate x, y and z
// arrays that the batch routine takes.
struct P {
  float x, y, z;
};

const LookupIsa ISAS[] = {LookupIsa::scalar, LookupIsa::avx2, LookupIsa::avx512};
const char* isa_name(LookupIsa i) { return i == LookupIsa::scalar ? "scalar" : i == LookupIsa::avx2 ? "avx2" : "avx512"; }

// Values with no smooth pattern, so that any change in the arithmetic shows in the bits.
double rough(double x, double y, double z) { return 5.0 + 0.7 * std::sin(3.1 * x + 1.7 * y * y) + 0.3 * std::cos(2.3 * z + x); }

// One grid to look up in: its name for failure messages, the map step in km, and the node
// positions along each axis.
struct GridCase {
  const char* what;
  float bld;
  std::vector<float> xs, ys, zs;
};
const GridCase GRIDS[] = {
    {"unit step", 1.0f, {-10, 0, 5, 20, 30}, {0, 4, 10, 25}, {-2, 0, 3, 8, 15, 30}},
    {"half km step, uneven nodes", 0.5f, {-3.3f, -1.1f, 0.7f, 2.9f, 7.0f, 11.5f}, {-20, -7.5f, 0.25f, 9}, {-1.7f, 0.1f, 2.2f, 4.9f, 12.3f}},
    {"two km step, nodes inside steps", 2.0f, {0, 2.5f, 5, 9.1f}, {-4, 1, 2.2f, 6}, {0, 1, 3.3f, 40}},
};

// The chosen instruction set is global state, so the fixture notes it when constructed, before a
// test body can switch it, and TearDown puts it back. Without that, the set one test picked last
// would carry over into the next.
class BatchedLookup : public InputTest {
 protected:
  LookupIsa best = lookup_isa();
  void SetUp() override { reset(); }
  void TearDown() override { set_lookup_isa(best); }

  // The factor 1.73 makes the second velocity set differ from the first, so a lookup that took its
  // value from the wrong set shows in the bits.
  static void use(const GridCase& g) { rt_test::make_grid(g.xs, g.ys, g.zs, rough, 1.73f, g.bld); }

  // Random points over the nodes, every node, and every map step start with its neighbours.
  static std::vector<P> points(const GridCase& g) {
    // The random points must come first: the off-map test takes the first 41 entries and relies on
    // their lying between the end nodes of every axis.
    std::vector<P> pts;
    std::mt19937 rng(7);
    auto in = [&rng](const std::vector<float>& a) {
      return std::uniform_real_distribution<float>(a.front(), a.back())(rng);
    };
    // Braces fix the order of the three draws as x, y, z; as function arguments their order would
    // be left to the compiler.
    for (int n = 0; n < 2000; ++n) pts.push_back({in(g.xs), in(g.ys), in(g.zs)});
    for (float x : g.xs)
      for (float y : g.ys)
        for (float z : g.zs) pts.push_back({x, y, z});
    const float of[3] = {LOCATE.xof, LOCATE.yof, LOCATE.zof};
    const std::vector<float>* ax[3] = {&g.xs, &g.ys, &g.zs};
    for (int a = 0; a < 3; ++a)
      for (int i = 1;; ++i) {
        // Start of a map step, the lookup's offset taken off again: with a step of 0.5 and an
        // offset of 1, i = 3 gives 0.5. The product is formed in double and rounded to float once.
        const float s = float(double(i) * g.bld - of[a]);
        if (s > ax[a]->back()) break;
        // The float just below a step start and the start itself can fall in different steps, so
        // one rounding difference in the index would pick another cell here.
        for (float c : {std::nextafter(s, -1e9f), s, std::nextafter(s, 1e9f)}) {
          // Only the low side needs a check. A neighbour just above the last node is kept, because
          // the map still covers the rest of that node's step.
          if (c < ax[a]->front()) continue;
          P p{in(g.xs), in(g.ys), in(g.zs)};
          (a == 0 ? p.x : a == 1 ? p.y : p.z) = c;
          pts.push_back(p);
        }
      }
    // Coordinates far smaller than the offset added to them, where the sum is rounded.
    for (float t : {1e-30f, -1e-30f, 1e-8f, -3e-7f, 1.4e-45f})
      for (int a = 0; a < 3; ++a) {
        // Some axes begin at 0, such as z of the third grid, and there the negative values would
        // be off the map.
        if (t < ax[a]->front() || t > ax[a]->back()) continue;
        P p{in(g.xs), in(g.ys), in(g.zs)};
        (a == 0 ? p.x : a == 1 ? p.y : p.z) = t;
        pts.push_back(p);
      }
    return pts;
  }

  static void load(LookupPoints& lp, const P* p, int n) {
    for (int k = 0; k < n; ++k) {
      lp.x[k] = p[k].x;
      lp.y[k] = p[k].y;
      lp.z[k] = p[k].z;
    }
  }
};

// Comparing bit patterns tells -0 from +0 and lets a NaN equal itself, neither of which a float
// comparison does.
uint32_t bits(float f) { return std::bit_cast<uint32_t>(f); }

TEST_F(BatchedLookup, ValuesAndWeightsAreThoseOfVel3PointByPoint) {
  // Sizes on and beside multiples of 4, 8 and 64 exercise full vectors as well as leftovers of
  // different lengths.
  const int sizes[] = {1, 2, 3, 4, 5, 7, 8, 9, 15, 17, 33, 64, 65, 129, 130};
  for (const GridCase& g : GRIDS) {
    use(g);
    const std::vector<P> pts = points(g);
    for (LookupIsa isa : ISAS) {
      if (!set_lookup_isa(isa)) continue;
      for (int iphs : {0, 1}) {
        SCOPED_TRACE(std::string(g.what) + ", " + isa_name(isa) + ", set " + std::to_string(iphs));
        int mismatches = 0;
        for (std::size_t at = 0, b = 0; at < pts.size(); ++b) {
          // The sizes are used in turn, and the last batch is cut to the points that remain.
          const int n = int(std::min<std::size_t>(sizes[b % std::size(sizes)], pts.size() - at));
          LookupPoints lp;
          alignas(64) float v[MAXBATCH], w[8 * MAXBATCH];
          load(lp, &pts[at], n);
          VEL3N(iphs, n, lp, v, w);
          // Copied now because the VEL3 calls below overwrite WEIGHT.
          const WEIGHT_t after = WEIGHT;
          // Both sets from the same cell searches.
          alignas(64) float v_both[MAXBATCH], v_second[MAXBATCH];
          VEL3N2(iphs, n, lp, v_both, v_second);
          EXPECT_EQ(std::memcmp(&after, &WEIGHT, sizeof after), 0);
          for (int k = 0; k < n; ++k) {
            float ref, ref1;
            // The second set is looked up first, so that WEIGHT is left by the call for iphs; the
            // weight comparison and the check after the loop both read it.
            VEL3(1, pts[at + k].x, pts[at + k].y, pts[at + k].z, ref1);
            VEL3(iphs, pts[at + k].x, pts[at + k].y, pts[at + k].z, ref);
            bool same = bits(v[k]) == bits(ref) && bits(v_both[k]) == bits(ref) && bits(v_second[k]) == bits(ref1);
            // Weights are stored corner by corner with a stride of MAXBATCH: corner 3 of point k
            // (c = 2) is at 2 * MAXBATCH + k, whatever n is.
            for (int c = 0; c < 8; ++c) same = same && bits(w[c * MAXBATCH + k]) == bits(WEIGHT.wv(c + 1));
            // Only the first five mismatches of a grid, instruction set and velocity set are
            // printed, which keeps a broken kernel from flooding the log.
            if (!same && ++mismatches <= 5)
              ADD_FAILURE() << "point " << pts[at + k].x << " " << pts[at + k].y << " " << pts[at + k].z << ": " << v[k]
                            << " against " << ref;
          }
          // The last VEL3 call was for point n - 1, so a batch must leave WEIGHT as a lookup of
          // its last point does.
          EXPECT_EQ(std::memcmp(&after, &WEIGHT, sizeof after), 0) << "WEIGHT after a batch of " << n;
          at += n;
        }
      }
    }
  }
}

TEST_F(BatchedLookup, FirstPointOffTheMapStopsAsVel3DoesWithEverythingBeforeIt) {
  const GridCase& g = GRIDS[1];
  use(g);
  const std::vector<P> pts = points(g);
  // Off along one axis: below the first step, beyond every step, in a step past the last
  // node's, not a number.
  const float far = float(MAXMAP) * g.bld;
  // Each point leaves the map along one axis only. The first has x = -4, which is 0.7 km below the
  // first node at -3.3 and so more than one 0.5 km step; its y and z are inside the grid.
  const P off[] = {{-4.0f, 0, 1}, {0, 1e7f, 1}, {0, 0, far - 1.0f}, {NAN, 0, 1}, {0, 0, -2.5f}, {0, 30.0f, 1}};
  for (LookupIsa isa : ISAS) {
    if (!set_lookup_isa(isa)) continue;
    for (const P& o : off)
      for (int k : {0, 1, 3, 4, 7, 8, 12, 16, 40}) {
        SCOPED_TRACE(std::string(isa_name(isa)) + ", off-map point " + std::to_string(k));
        const int n = 41;
        std::vector<P> batch(pts.begin(), pts.begin() + n);
        batch[k] = o;
        batch[n - 1] = {-50.0f, -50.0f, -50.0f};  // a second one later: never reached
        float ref[MAXBATCH];
        // Both runs start from the same cleared record, so nothing left by an earlier pass can
        // make the comparison of WEIGHT succeed or fail.
        WEIGHT = WEIGHT_t{};
        testing::internal::CaptureStdout();
        // The stop leaves the loop at the first off-map point, so ref is filled only for the
        // points before it.
        const int st_ref = status_of([&] {
          for (int j = 0; j < n; ++j) VEL3(1, batch[j].x, batch[j].y, batch[j].z, ref[j]);
        });
        const std::string msg_ref = testing::internal::GetCapturedStdout();
        const WEIGHT_t w_ref = WEIGHT;

        WEIGHT = WEIGHT_t{};
        LookupPoints lp;
        alignas(64) float v[MAXBATCH];
        load(lp, batch.data(), n);
        testing::internal::CaptureStdout();
        const int st = status_of([&] { VEL3N(1, n, lp, v); });
        const std::string msg = testing::internal::GetCapturedStdout();
        EXPECT_EQ(st_ref, STATUS_STOPPED);
        EXPECT_EQ(st, STATUS_STOPPED);
        EXPECT_EQ(msg.rfind(" Error in intmap - position off the map: ", 0), 0u);
        // The text includes the coordinates, so equal messages also show that both runs stopped at
        // the same point.
        EXPECT_EQ(msg, msg_ref);
        EXPECT_EQ(std::memcmp(&WEIGHT, &w_ref, sizeof w_ref), 0);
        for (int j = 0; j < k; ++j) EXPECT_EQ(bits(v[j]), bits(ref[j])) << j;
      }
  }
}

TEST_F(BatchedLookup, EveryInstructionSetTheProcessorHasIsTaken) {
  EXPECT_TRUE(lookup_isa_supported(LookupIsa::scalar));
  EXPECT_EQ(lookup_isa_supported(LookupIsa::avx2), bool(__builtin_cpu_supports("avx2")));
  const LookupIsa best_here = lookup_isa_supported(LookupIsa::avx512) ? LookupIsa::avx512
                              : lookup_isa_supported(LookupIsa::avx2) ? LookupIsa::avx2
                                                                      : LookupIsa::scalar;
  // Holds in any test order, since best is read at construction and every test of this fixture
  // restores it.
  EXPECT_EQ(best, best_here);
  // A refused choice returns false, which is what the other tests rely on to skip a set the
  // processor lacks.
  for (LookupIsa isa : ISAS)
    if (!lookup_isa_supported(isa)) EXPECT_FALSE(set_lookup_isa(isa));
}

}  // namespace
