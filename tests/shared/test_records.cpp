#include <gtest/gtest.h>

#include "shared/records.h"

// Storage order: the first index varies fastest and indices start at 1.
TEST(Records, TablesAreOneBasedFirstIndexFastest) {
  Table<float, 3, 4> t{};
  EXPECT_EQ(&t(2, 1) - &t(1, 1), 1);
  EXPECT_EQ(&t(1, 2) - &t(1, 1), 3);
  EXPECT_EQ(&t.at(1), &t(1, 1));
  EXPECT_EQ(&t.at(12), &t(3, 4));
}

// The second velocity set starts at layer nz+1 of vel, wherever nz puts it.
TEST(Records, VelocityLayersAreStackedByPosition) {
  reset();
  VMOD3D.nz = 12;
  VMOD3D.vel(1, 1, VMOD3D.nz + 1) = 3.5f;
  EXPECT_EQ(VMOD3D.vel.a[12 * MAXNODE * MAXNODE], 3.5f);
}

TEST(Records, ResetZeroFillsEveryRecord) {
  CONTRL.neqs = 5;
  SOLUTN.gtg.at(MAXGTG) = 1.0f;
  RPATH.raypt(3, MAXRAYPT, MAXOBS) = 2.0f;
  reset();
  EXPECT_EQ(CONTRL.neqs, 0);
  EXPECT_EQ(SOLUTN.gtg.at(MAXGTG), 0.0f);
  EXPECT_EQ(RPATH.raypt(3, MAXRAYPT, MAXOBS), 0.0f);
}

#if QV_BOUNDS_CHECK
TEST(RecordsDeathTest, IndexOutsideATableAborts) {
  Table<int, 5> t{};
  EXPECT_DEATH(t(6) = 1, "out of range");
  EXPECT_DEATH(t(0) = 1, "out of range");
}
#endif
