// Backing up: two back-ups take the last step back from the nodes and station delays it adjusted;
// the second set follows; the Q rules; station terms under the hit test.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../support/workdir.h"
#include "inversion/backup.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

// A 4 x 4 x 4 grid (8 interior nodes per set), three stations with delays inverted; interior node 3
// of the first set is fixed, and so are station 2's delays.
void grid(int iuses, int iuseq) {
  reset();
  CONTRL_t& ct = CONTRL;
  VMOD3D_t& vm = VMOD3D;
  MODINV_t& mi = MODINV;
  ct.iuses = iuses;
  ct.iuseq = iuseq;
  ct.invdel = 1;
  ct.nsta = 3;
  ct.hitct = 2.0f;
  vm.nx = vm.ny = vm.nz = 4;
  mi.nx2 = 2;
  mi.nxy2 = 4;
  mi.ninner = 8;
  mi.nparv = 8 * iuses;
  mi.npar = mi.nparv + 3 * iuses;
  mi.nfix(3) = 1;
  OBSERV.nfixst(2) = 1;
  int n = 0;
  for (int p = 1; p <= mi.nparv; ++p)
    if (mi.nfix(p) != 1) mi.ndpar(++n) = p;
  mi.nparvi = n;
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 4; ++i) {
        vm.vel(i, j, k) = float(5.0 + 0.1 * i + 0.01 * j + 0.3 * k);
        vm.vpvs(i, j, k) = float(1.7 + 0.01 * i);
        vm.qval(i, j, k) = float(100 + 10 * k);
        vm.vel(i, j, 4 + k) = iuseq ? float(double(vm.vel(i, j, k)) * vm.qval(i, j, k))
                                    : float(double(vm.vel(i, j, k)) / vm.vpvs(i, j, k));
      }
  for (int s = 1; s <= 3; ++s) {
    OBSERV.pdl(s) = float(0.1 * s);
    OBSERV.spdl(s) = float(-0.05 * s);
  }
}

// Station term p passes (or fails) the hit test of the pass just located.
void hit_test(int p, bool passes) {
  MODINV.khit(p) = passes ? 4 : 0;
  MODINV.hit(p) = passes ? 3.0f : 0.0f;
}

// Apply a step the way the inversion records it: the value changes by dv, dvadj holds dv.
void step(float& value, int p, float dv) {
  value = float(double(value) + dv);
  MODINV.dvadj(p) = dv;
}

std::vector<std::string> listing(const testing_support::WorkDir& dir) {
  close_all_files();
  return dir.lines("output.txt");
}

// Every node the step adjusted is back after two back-ups, halfway after one; the others are
// untouched; S velocity follows P velocity and Vp/Vs everywhere.
TEST(Velbku, TwoBackUpsUndoTheStepWithTwoSets) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  grid(2, 0);
  VMOD3D_t& vm = VMOD3D;
  const VMOD3D_t before = vm;
  // Parameter 1 is node (2,2,2); 8 is (3,3,3); 11 is the second set's (2,3,2).
  step(vm.vel(2, 2, 2), 1, 0.2f);
  step(vm.vel(3, 3, 3), 8, -0.15f);
  step(vm.vpvs(2, 3, 2), 11, 0.04f);
  const VMOD3D_t stepped = vm;
  // Station 1: both terms pass; station 3: the P term passes, the S-P term does not.
  const int p1 = 16 + 1, s1 = 16 + 3 + 1, p3 = 16 + 3, s3 = 16 + 3 + 3;
  step(OBSERV.pdl(1), p1, 0.03f);
  step(OBSERV.spdl(1), s1, -0.02f);
  step(OBSERV.pdl(3), p3, 0.01f);
  step(OBSERV.spdl(3), s3, 0.05f);
  for (const int p : {p1, s1, p3}) hit_test(p, true);
  const float spdl3 = OBSERV.spdl(3);

  VELBKU(0);
  EXPECT_FLOAT_EQ(vm.vel(2, 2, 2), before.vel(2, 2, 2) + 0.1f);
  EXPECT_FLOAT_EQ(vm.vpvs(2, 3, 2), before.vpvs(2, 3, 2) + 0.02f);
  EXPECT_FLOAT_EQ(MODINV.dvadj(8), 0.075f);
  VELBKU(2);

  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 4; ++i) {
        const bool moved = stepped.vel(i, j, k) != before.vel(i, j, k) || stepped.vpvs(i, j, k) != before.vpvs(i, j, k);
        if (moved) {
          EXPECT_NEAR(vm.vel(i, j, k), before.vel(i, j, k), 1e-6) << i << j << k;
          EXPECT_NEAR(vm.vpvs(i, j, k), before.vpvs(i, j, k), 1e-6) << i << j << k;
        } else {
          EXPECT_EQ(vm.vel(i, j, k), before.vel(i, j, k)) << i << j << k;
          EXPECT_EQ(vm.vpvs(i, j, k), before.vpvs(i, j, k)) << i << j << k;
        }
        EXPECT_EQ(vm.vel(i, j, 4 + k), float(double(vm.vel(i, j, k)) / vm.vpvs(i, j, k)));
      }
  EXPECT_NEAR(OBSERV.pdl(1), 0.1f, 1e-7);
  EXPECT_NEAR(OBSERV.spdl(1), -0.05f, 1e-7);
  EXPECT_NEAR(OBSERV.pdl(3), 0.3f, 1e-7);
  EXPECT_EQ(OBSERV.spdl(3), spdl3);  // fails the hit test: not backed up
  EXPECT_EQ(OBSERV.pdl(2), 0.2f);
  const std::string line = "         3 velocity adjustments,         3station corr. adjustments";
  EXPECT_EQ(listing(dir), (std::vector<std::string>{line, line}));
}

// One velocity set: the S-P delays and the second-set layers stay as they are, whatever their
// recorded adjustments.
TEST(Velbku, OneSetLeavesSpDelaysAlone) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  grid(1, 0);
  VMOD3D_t& vm = VMOD3D;
  const float s_layer = vm.vel(2, 2, 6);
  step(vm.vel(2, 2, 2), 1, 0.2f);
  const int p1 = 8 + 1, s1 = 8 + 3 + 1;
  step(OBSERV.pdl(1), p1, 0.04f);
  hit_test(p1, true);
  MODINV.dvadj(s1) = 0.5f;
  hit_test(s1, true);
  VELBKU(0);
  EXPECT_FLOAT_EQ(OBSERV.pdl(1), 0.12f);
  EXPECT_EQ(OBSERV.spdl(1), -0.05f);
  EXPECT_EQ(MODINV.dvadj(s1), 0.5f);
  EXPECT_EQ(vm.vel(2, 2, 6), s_layer);
  EXPECT_EQ(listing(dir), (std::vector<std::string>{"         1 velocity adjustments,        "
                                                    " 1station corr. adjustments"}));
}

// A station term that fails the hit test at the first back-up but passes at the second is not
// pushed on by the step's own adjustment; one that passes first and fails second keeps its half
// step.
TEST(Velbku, HitTestChangingBetweenBackUps) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  grid(1, 0);
  const int p1 = 8 + 1, p3 = 8 + 3;
  step(OBSERV.pdl(1), p1, 0.04f);
  step(OBSERV.pdl(3), p3, 0.06f);
  hit_test(p1, false);
  hit_test(p3, true);
  VELBKU(0);
  hit_test(p1, true);
  hit_test(p3, false);
  VELBKU(2);
  EXPECT_FLOAT_EQ(OBSERV.pdl(1), 0.14f);
  EXPECT_FLOAT_EQ(OBSERV.pdl(3), 0.33f);
  EXPECT_EQ(listing(dir),
            (std::vector<std::string>{"         0 velocity adjustments,         1station corr. adjustments",
                                      "         0 velocity adjustments,         0station corr. "
                                      "adjustments"}));
}

// Q run: the parameter is Q x Vp in the second-set layer and Q follows from it; a node whose Q
// would fall to 0 or below gets Q 1 and Q x Vp = Vp.
TEST(Velbku, QRunKeepsQandQtimesVpTogether) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  grid(1, 1);
  VMOD3D_t& vm = VMOD3D;
  const float qvp = vm.vel(2, 2, 6), q = vm.qval(2, 2, 2);
  step(vm.vel(2, 2, 6), 1, 60.0f);
  vm.qval(2, 2, 2) = float(double(vm.vel(2, 2, 6)) / vm.vel(2, 2, 2));
  MODINV.dvadj(2) = 4000.0f;  // node (3,2,2), Q x Vp 710.4: minus half of it is too much
  VELBKU(0);
  EXPECT_EQ(vm.qval(3, 2, 2), 1.0f);
  EXPECT_EQ(vm.vel(3, 2, 6), vm.vel(3, 2, 2));
  VELBKU(2);
  EXPECT_NEAR(vm.vel(2, 2, 6), qvp, 1e-4);
  EXPECT_NEAR(vm.qval(2, 2, 2), q, 1e-5);
  EXPECT_EQ(vm.qval(2, 2, 2), float(double(vm.vel(2, 2, 6)) / vm.vel(2, 2, 2)));
  EXPECT_EQ(vm.vel(2, 2, 2),
            float(5.0 + 0.2 + 0.02 + 0.6));  // P velocity untouched
  EXPECT_EQ(listing(dir).front(), "         2 velocity adjustments,         0station corr. adjustments");
}

}  // namespace
