// The generation of the velocity grid: every routine that changes the grid starts a new
// one, and in a checked build a change made without it stops a search that could take a
// result computed before the change.
#include <gtest/gtest.h>

#include <functional>

#include "../raytrace/test_approx_fixture.h"
#include "../support/inversion_grid.h"
#include "inversion/backup.h"
#include "inversion/damped_step.h"
#include "model/batched_lookup.h"
#include "model/model_snapshot.h"
#include "raytrace/approx_raytrace.h"
#include "raytrace/pseudo_bending.h"

namespace {

// One interior node with a 1 x 1 normal system that moves it.
void one_node_step() {
  inversion_grid::build(inversion_grid::GridShape{3, 3, 3});
  CONTRL.dvpmx = 0.5f;
  CONTRL.snrmct = 0.001f;
  SOLUTN.nsolve = 1;
  SOLUTN.ngtg = 1;
  SOLUTN.jsol(1) = 1;
  SOLUTN.gtg.at(1) = 100.0f;
  SOLUTN.rhs(1) = 2.0f;
  MODINV.khit(1) = 1;
  MODINV.hit(1) = 10.0f;
}

TEST(ModelGeneration, EveryChangeOfTheGridStartsANewGeneration) {
  const struct {
    const char* what;
    std::function<void()> prepare, change;
    bool moves_node;  // node (2, 2, 2) of the first set changes
  } cases[] = {
      {"lookup maps laid", [] {},
       [] { rt_test::make_grid(rt_test::nodes(0, 40, 10), rt_test::nodes(0, 40, 10), rt_test::nodes(0, 20, 5), [](double, double, double) { return 5.0; }); },
       false},
      {"records reset", [] {}, [] { reset(); }, false},
      {"model update", one_node_step, [] { int nit = 1; VELADJ(nit); }, true},
      {"back-up", [] { inversion_grid::build(inversion_grid::GridShape{3, 3, 3}); MODINV.dvadj(1) = 0.25f; },
       [] { VELBKU(0); }, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    inversion_grid::StepDir run;
    c.prepare();
    const float node = VMOD3D.vel(2, 2, 2);
    const unsigned long g = model_generation();
    c.change();
    EXPECT_NE(model_generation(), g);
    if (c.moves_node) EXPECT_NE(VMOD3D.vel(2, 2, 2), node);
  }
}

#if QV_BOUNDS_CHECK
// Two identical arc searches, or two bendings of the same ray, with a node changed by hand
// between them and no new generation; without reuse, on the vector kernel that reads
// the corner table.
void trace_twice(bool bend, bool reuse = true) {
  reset();
  SEARCH_REUSE.on = reuse;
  rt_test::make_grid(rt_test::nodes(-10, 140, 10), rt_test::nodes(-80, 80, 10), rt_test::nodes(-10, 80, 10),
                     [](double, double, double z) { return 4.0 + 0.05 * z; });
  rt_test::typical_controls();
  float tt;
  int kc = 0, kd = 0, iter;
  RAYWEB(1, 0, 20, 5, 12, 95, -30, -0.5f, tt, 0, kc, kd);
  const RPATH_t arc = RPATH;
  if (bend) MINIMA(1, 0, tt, 10, iter);
  VMOD3D.vel(5, 9, 3) = float(double(VMOD3D.vel(5, 9, 3)) + 0.25);
  if (bend) {
    RPATH = arc;
    MINIMA(1, 0, tt, 10, iter);
  } else {
    RAYWEB(1, 0, 20, 5, 12, 95, -30, -0.5f, tt, 0, kc, kd);
  }
}

TEST(ModelGenerationDeathTest, AChangeWithoutANewGenerationStopsTheNextSearch) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_DEATH(trace_twice(false), "velocity grid changed without model_changed");
  EXPECT_DEATH(trace_twice(true), "velocity grid changed without model_changed");
  const LookupIsa isa = lookup_isa();
  const SEARCH_REUSE_t reuse = SEARCH_REUSE;
  if (set_lookup_isa(LookupIsa::avx2)) EXPECT_DEATH(trace_twice(false, false), "the corner table is stale");
  set_lookup_isa(isa);
  SEARCH_REUSE = reuse;
}
#endif

}  // namespace
