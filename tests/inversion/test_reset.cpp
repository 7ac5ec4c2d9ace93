// Per-pass reset: cleared accumulators, the dip-plane and curvature start values, and the
// machine constants of the first call.
#include <gtest/gtest.h>

#include <cmath>

#include "../support/workdir.h"
#include "inversion/reset.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

void dirty_accumulators() {
  CONTRL.nwrt = 3;
  CONTRL.wnobtp = 2.0f;
  SOLUTN.ssqrw = 4.0f;
  SOLUTN.nsolve = 7;
  SOLUTN.rhs(5000) = 1.0f;
  SOLUTN.rhs0(1) = 6.0f;  // not the reset's business
  SOLUTN.jsol(1) = 2;
  SOLUTN.gtg.at(1) = 5.0f;  // cleared column by column elsewhere
  SOLUTN.varwo = 0.5f;
  MODINV.hit(30000) = 1.0f;
  MODINV.khit(1) = 1;
  MODINV.dtm.at(MAXDTM) = 1.0f;
  MODINV.sepdtm.at(1) = 1.0f;
  MODINV.sepres(100) = 1.0f;
}

TEST(Reset, FirstCallClearsSetsSearchStartAndMachineConstants) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  reset();
  CONTRL.ndip = 9;
  CONTRL.nit1d = 0;
  dirty_accumulators();
  STRT(0);
  EXPECT_EQ(CONTRL.nwrt, 0);
  EXPECT_EQ(CONTRL.wnobtp, 0.0f);
  EXPECT_EQ(SOLUTN.ssqrw, 0.0f);
  EXPECT_EQ(SOLUTN.nsolve, 0);
  EXPECT_EQ(SOLUTN.rhs(5000), 0.0f);
  EXPECT_EQ(SOLUTN.jsol(1), 0);
  EXPECT_EQ(MODINV.hit(30000), 0.0f);
  EXPECT_EQ(MODINV.khit(1), 0);
  EXPECT_EQ(MODINV.dtm.at(MAXDTM), 0.0f);
  EXPECT_EQ(MODINV.sepdtm.at(1), 0.0f);
  EXPECT_EQ(MODINV.sepres(100), 0.0f);
  EXPECT_EQ(SOLUTN.rhs0(1), 6.0f);
  EXPECT_EQ(SOLUTN.gtg.at(1), 5.0f);
  EXPECT_EQ(SOLUTN.varwo, 0.5f);
  EXPECT_EQ(FASTRC.kdip(1, 1), 5);
  EXPECT_EQ(FASTRC.kdip(100, 600), 5);
  EXPECT_EQ(FASTRC.kcurv(100, 600), 1);
  EXPECT_EQ(MACHIN.eta, float(std::ldexp(1.0, -52)));
  EXPECT_EQ(MACHIN.tol, float(std::ldexp(1.0, -45)));
  close_all_files();
  EXPECT_EQ(dir.get("output.txt"), "\n  computed machine constants eta and tol:    0.222045E-15    0.284217E-13\n");
}

// Later passes: the constants are not computed again and the search state is set only
// while nit <= nit1d (kcurv only before pass 0).
TEST(Reset, LaterPassesAndOneDimensionalStartUp) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  struct Case {
    int nit1d, nit, kdip, kcurv;
  };
  const Case cases[] = {
      {0, 1, 7, 4},   // past the 1-d passes: both kept
      {2, 1, 2, 4},   // inside: kdip to the middle plane, kcurv kept
      {-1, 0, 7, 4},  // no 1-d passes at all
  };
  for (const Case& c : cases) {
    reset();
    CONTRL.ndip = 3;
    CONTRL.nit1d = c.nit1d;
    FASTRC.kdip(4, 9) = 7;
    FASTRC.kcurv(4, 9) = 4;
    dirty_accumulators();
    STRT(c.nit);
    EXPECT_EQ(FASTRC.kdip(4, 9), c.kdip) << c.nit1d << " " << c.nit;
    EXPECT_EQ(FASTRC.kcurv(4, 9), c.kcurv) << c.nit1d << " " << c.nit;
    EXPECT_EQ(MODINV.dtm.at(MAXDTM), 0.0f);
    EXPECT_EQ(MACHIN.eta, c.nit <= 0 ? float(std::ldexp(1.0, -52)) : 0.0f);
  }
}

}  // namespace
