#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "test_approx_fixture.h"

using namespace rt_test;

namespace {
bool same_weight(const WEIGHT_t& a, const WEIGHT_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
}  // namespace

// The fused lookups of bending give bit for bit what the separate lookups give, WEIGHT
// included, anywhere in the grid: inside cells, on nodes and on the last node of each axis.
TEST(BendingLookups, FusedLookupsMatchTheSeparateOnes) {
  reset();
  make_grid({-10, -3, 0, 4, 10, 25, 40}, nodes(-30, 30, 10), {-10, 0, 3, 8, 15, 25},
            [](double x, double y, double z) { return 4.0 + 0.05 * z + 0.2 * std::sin(0.1 * x) * std::cos(0.07 * y); },
            1.73f);
  std::mt19937 rng(11);
  std::uniform_real_distribution<float> ux(-10, 40), uy(-30, 30), uz(-10, 25);
  for (int n = 0; n < 3000; ++n) {
    float x = ux(rng), y = uy(rng), z = uz(rng);
    if (n % 7 == 0) x = 40;
    if (n % 11 == 0) z = 25;
    if (n % 13 == 0) y = 0;
    for (int iphs : {0, 1}) {
      float v, vq, v2, vq2, g[3], g2[3];
      VEL3(iphs, x, y, z, v);
      VELD(iphs, x, y, z, g[0], g[1], g[2]);
      const WEIGHT_t w1 = WEIGHT;
      VELGRD(iphs, x, y, z, v2, g2[0], g2[1], g2[2]);
      ASSERT_TRUE(same_weight(w1, WEIGHT)) << x << " " << y << " " << z;
      ASSERT_EQ(std::memcmp(&v, &v2, sizeof v), 0);
      ASSERT_EQ(std::memcmp(g, g2, sizeof g), 0);

      VEL3(iphs, x, y, z, v);
      VEL3(1, x, y, z, vq);
      const WEIGHT_t w2 = WEIGHT;
      VEL3BS(iphs, x, y, z, v2, vq2);
      ASSERT_TRUE(same_weight(w2, WEIGHT)) << x << " " << y << " " << z;
      ASSERT_EQ(std::memcmp(&v, &v2, sizeof v), 0);
      ASSERT_EQ(std::memcmp(&vq, &vq2, sizeof vq), 0);
    }
  }
}
