// Forward step of an event: the "pseudo.txt" event line, the ray-path file, derivatives in
// a normal run and observed times in the synthetic-data mode.
#include <gtest/gtest.h>

#include <cstring>

#include "../support/workdir.h"
#include "inversion/forward.h"
#include "inversion/reset.h"
#include "relocation_fixture.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

using reloc_test::Model;

// Event 7 in the southern and eastern hemispheres with two readings, P at ST01 and S-P at
// ST02, in a uniform model where every ray is one straight segment.
void seven(const Model& md) {
  reset();
  reloc_test::location_controls();
  reloc_test::velocity_grid(md);
  CONTRL.scale1 = 500.0f;
  CONTRL.neqs = 7;
  EVENTS_t& ev = EVENTS;
  const int ne = 7;
  ev.evdate(ne).set("9901");
  std::memcpy(&ev.evday(ne), "05  ", 4);
  std::memcpy(&ev.evhr(ne), "12  ", 4);
  ev.evmin(ne) = 34;
  ev.evlatd(ne) = -33;
  ev.evlatm(ne) = -2.5f;
  ev.evlond(ne) = -70;
  ev.evlonm(ne) = -3.25f;
  const double h[4] = {3.0, -4.0, 12.0, 5.5};
  reloc_test::event(ne, md, h, h, 2);
  ev.kobs(ne) = 2;
}

std::string pad(std::string s) {
  s.resize(67, ' ');
  return s + "  99.00000";
}

TEST(Forward, EventLineAndRayPathFile) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  const Model md{6.0, 0.0};
  seven(md);
  CONTRL.kout3 = 1;
  MODINV.nparvi = 0;
  FORWRD(7);
  close_all_files();
  EXPECT_EQ(dir.get("pseudo.txt"), " **   7 990105 1234  5.50-33n-2.50 -70w -3.25\n");
  ASSERT_TRUE(dir.exists("ev007.rp"));
  const auto l = dir.lines("ev007.rp");
  ASSERT_EQ(l.size(), 3u + 2 * 5);
  EXPECT_EQ(l[0], pad("RAYPATH POINTS:"));
  EXPECT_EQ(l[1], pad(" lat lon z x y -z"));
  EXPECT_EQ(l[2], pad("format:17x,6f10.5"));
  EXPECT_EQ(l[3], pad(" ev=   7 obs=   1"));
  EXPECT_EQ(l[4], pad("990105 1234  5.50"));
  EXPECT_EQ(l[5], pad("ST01P  30.00000   2.00000   0.50000   27.66"));
  // Source, then station: z, x, y, -z in columns 38 to 77.
  EXPECT_EQ(l[6].substr(37), "  12.00000   3.00000  -4.00000 -12.00000");
  EXPECT_EQ(l[7].substr(37), "  -0.50000  30.00000   2.00000   0.50000");
  // The S-P reading lists the ray of its P leg, traced after the S ray.
  EXPECT_EQ(l[10], pad("ST02S -28.00000  10.00000   0.20000   34.01"));
  EXPECT_EQ(l[11].substr(37), "  12.00000   3.00000  -4.00000 -12.00000");
}

// Normal run: residuals against the observed times, derivatives in dtm.
TEST(Forward, NormalRunFormsResidualsAndDerivatives) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  const Model md{6.0, 0.0};
  seven(md);
  CONTRL.kout3 = 0;
  CONTRL.invdel = 1;
  MODINV.nparv = 10;
  MODINV.nparvi = 0;
  MODINV.npari = 24;
  for (int s = 1; s <= 12; ++s) MODINV.ipnode(10 + s) = s;
  for (int s = 1; s <= 12; ++s) MODINV.ipnode(22 + s) = 12 + s;
  CONTRL.nsta = 12;
  OBSERV.tobs(1, 7) += 0.25f;
  FORWRD(7);
  EXPECT_NEAR(HYPINV.res(1), 0.25, 1e-5);
  EXPECT_NEAR(HYPINV.res(2), 0.0, 1e-5);
  EXPECT_EQ(MODINV.dtm.at(1), 1.0f);            // P term of station 1, reading 1
  EXPECT_EQ(MODINV.dtm.at(24 + 12 + 2), 1.0f);  // S-P term of station 2, reading 2
  EXPECT_FALSE(dir.exists("ev007.rp"));
}

// Synthetic mode: observed times become traced times (plus the origin seconds for P, the
// S minus P time for S-P) and residuals are zero.
TEST(Forward, SyntheticModeWritesObservedTimes) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  const Model md{6.0, 0.0};
  seven(md);
  CONTRL.nitmax = -1;
  OBSERV.tobs(1, 7) = OBSERV.tobs(2, 7) = 0.0f;
  HYPINV.res(1) = HYPINV.res(2) = 3.0f;
  FORWRD(7);
  const double h[3] = {3.0, -4.0, 12.0}, s1[3] = {30, 2, -0.5}, s2[3] = {-28, 10, -0.2};
  EXPECT_NEAR(OBSERV.tobs(1, 7), 5.5 + md.time(h, s1), 1e-4);
  EXPECT_NEAR(OBSERV.tobs(2, 7), 0.75 * md.time(h, s2), 1e-4);
  EXPECT_EQ(OBSERV.iphs(2, 7), 1);
  EXPECT_EQ(HYPINV.res(1), 0.0f);
  EXPECT_EQ(HYPINV.res(2), 0.0f);
}

}  // namespace
