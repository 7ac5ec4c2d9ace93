// Ray shooting: spline evaluations and integration steps per second. BM_IntegrationSteps/n
// shoots on instruction set n of the velocity lookup (0 any x86-64, 1 AVX2).
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/batched_lookup.h"
#include "model/velocity_grid.h"
#include "raytrace/ray_integrator.h"
#include "raytrace/shooting_grid.h"
#include "raytrace/spline_slowness.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

// A 3-D model (gradient with depth and a lateral anomaly) on its shooting grid at 2 km,
// built once in a scratch directory that takes the ray-shooting log.
void setup_model() {
  static bool done = false;
  // The library may enter a benchmark function several times, and both benchmarks share this
  // model, so only the first call builds it. The process then stays in the scratch directory.
  if (done) return;
  done = true;
  std::string tmpl = (std::filesystem::temp_directory_path() / "qv_bench_XXXXXX").string();
  // mkdtemp overwrites the X's in place, so tmpl must be writable. The chdir has to precede
  // open_file, whose relative name then lands in the new directory.
  if (!mkdtemp(tmpl.data()) || chdir(tmpl.c_str()) != 0) std::abort();
  reset();
  open_file("rkplog.txt");
  VMOD3D_t& m = VMOD3D;
  m.bld = 1.0f;
  const float xs[] = {-300, -60, -30, 0, 30, 60, 300}, zs[] = {-10, 0, 10, 20, 30, 60};
  m.nx = m.ny = 7;
  m.nz = 6;
  for (int i = 1; i <= 7; ++i) m.xgrid(i) = m.ygrid(i) = xs[i - 1];
  for (int k = 1; k <= 6; ++k) m.zgrid(k) = zs[k - 1];
  // At depth 10 (k = 3) the gradient gives 5.1: node (1, 2, 3) has index sum 6 and becomes 5.3,
  // node (1, 1, 3) becomes 5.0.
  for (int k = 1; k <= 6; ++k)
    for (int j = 1; j <= 7; ++j)
      for (int i = 1; i <= 7; ++i)
        m.vel(i, j, k) = 4.5f + 0.06f * zs[k - 1] + ((i + j + k) % 3 == 0 ? 0.2f : -0.1f);
  // INPUT1 stores iuses plus one, so 1 here means P alone, and only the nz layers filled above are
  // set.
  CONTRL.iuses = 1;
  BLDMAP();
  RTBLD = {2.0f, 2.0f, 2.0f};
  BLDRTGRD();
  BLDMAPRT();
}

void BM_SplineEvaluation(benchmark::State& state) {
  setup_model();
  const int ider = int(state.range(0));
  float u, ux, uy, uz, uxx, uyy, uzz, uxy, uxz, uyz;
  int ier, n = 0;
  for (auto _ : state) {
    // The three periods share no factor, so points repeat only after 271 * 263 * 347 evaluations.
    // They stay within x ±50, y -36 to 40 and z 1 to 46, inside the outermost nodes.
    const float x = -50.0f + 0.37f * float(n % 271), y = 40.0f - 0.29f * float(n % 263), z = 1.0f + 0.13f * float(n % 347);
    VITEST(0, x, y, z, u, ux, uy, uz, uxx, uyy, uzz, uxy, uxz, uyz, ider, ier);
    benchmark::DoNotOptimize(u);
    benchmark::DoNotOptimize(uyz);
    ++n;
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SplineEvaluation)->Arg(0)->Arg(1)->Arg(2);

void BM_IntegrationSteps(benchmark::State& state) {
  setup_model();
  const LookupIsa was = lookup_isa();
  if (!set_lookup_isa(LookupIsa(state.range(0)))) return state.SkipWithError("the processor lacks this instruction set");
  RAYDE.ampr = 1.0f;
  float pxtir, pytir, pztir, xps, yps, pxps, pyps, pzps, tps, d[8];
  int ier, idir;
  long steps = 0;
  int n = 0;
  for (auto _ : state) {
    // Periods 50 and 60 give 300 distinct directions before the sequence repeats.
    const float tet = 1.7f + 0.01f * float(n % 50), phi = 0.1f * float(n % 60);
    RAY2(1, 0, tet, phi, 0.0f, 0.0f, 25.0f, 40.0f, pxtir, pytir, pztir, xps, yps, 0.0f, pxps, pyps, pzps, tps, d[0],
         d[1], d[2], d[3], d[4], d[5], d[6], d[7], ier, 1, idir);
    // A ray of 41 points took 40 steps; a shot with nonzero ier adds time but no steps.
    if (ier == 0) steps += RPATH.nraypt(1) - 1;
    benchmark::DoNotOptimize(tps);
    ++n;
  }
  // kIsRate divides the total by elapsed time, while items count shots.
  state.counters["steps"] = benchmark::Counter(double(steps), benchmark::Counter::kIsRate);
  state.SetItemsProcessed(state.iterations());
  // Restores the earlier choice for benchmarks that run afterwards.
  set_lookup_isa(was);
}
BENCHMARK(BM_IntegrationSteps)->Arg(int(LookupIsa::scalar))->Arg(int(LookupIsa::avx2));

}  // namespace
