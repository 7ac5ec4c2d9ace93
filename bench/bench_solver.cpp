// The packed Cholesky factorisation (fast, with the vector code of each instruction set,
// and in the plain loop order) and the resolution step on random well-conditioned systems
// of 2000 and 5000 parameters; with OpenBLAS present also its packed factorisation and
// the resolution step's solves through its packed solver, for comparison. Run by hand,
// with the thread count set for the run (OpenBLAS is given the same count):
//   OMP_NUM_THREADS=1 build/qv_bench --benchmark_filter='Ludecp|Spptrf'
//   OMP_NUM_THREADS=1 build/qv_bench --benchmark_filter='Rescov|Spptrs'
// An instruction set the processor lacks is reported as an error.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <vector>

#include "../tests/support/literal_cholesky.h"
#include "inversion/cholesky.h"
#include "inversion/resolution.h"
#include "shared/records.h"
#include "shared/threads.h"

#ifdef QV_HAVE_OPENBLAS
extern "C" {
void spptrf_(const char* uplo, const int* n, float* ap, int* info, std::size_t uplo_len);
void spptrs_(const char* uplo, const int* n, const int* nrhs, const float* ap, float* b, const int* ldb, int* info,
             std::size_t uplo_len);
void openblas_set_num_threads(int n);
}
#endif

namespace {

long pos(long i, long j) { return i * (i - 1) / 2 + j; }

// A packed symmetric matrix with entries in [-1, 1] and 0.75 n added to the diagonal.
void fill_spd(float* a, int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) a[pos(i, j) - 1] = u(g) + (i == j ? 0.75f * float(n) : 0.0f);
}

// Chooses the vector code of the solver for one benchmark; false (with the benchmark
// marked as an error) when the processor lacks it.
bool use_isa(benchmark::State& state, SolverIsa isa) {
  const std::vector<SolverIsa> have = testing_support::solver_isas();
  if (std::find(have.begin(), have.end(), isa) == have.end()) {
    state.SkipWithError("the processor lacks this instruction set");
    return false;
  }
  SOLVER_USE(isa);
  return true;
}

template <void (*FACTOR)(const float*, float*, int, int&)>
void factor(benchmark::State& state) {
  const int n = int(state.range(0));
  std::vector<float> a(pos(n, n)), f(a.size());
  fill_spd(a.data(), n, 1);
  for (auto _ : state) {
    int ier;
    FACTOR(a.data(), f.data(), n, ier);
    benchmark::DoNotOptimize(f.data());
  }
}

void BM_Ludecp(benchmark::State& state) { factor<LUDECP>(state); }
// Arg 1: 1 AVX-512, 2 AVX2, 3 plain x86-64.
void BM_LudecpIsa(benchmark::State& state) {
  if (use_isa(state, SolverIsa(state.range(1)))) factor<LUDECP>(state);
  SOLVER_USE(SolverIsa::best);
}
void BM_LudecpPlainLoop(benchmark::State& state) { factor<testing_support::literal_LUDECP>(state); }

// Every parameter in the solution, ires 1 (no files), a damping of 1 on the diagonal.
void BM_Rescov(benchmark::State& state) {
  const int n = int(state.range(0));
  if (state.range(1) != 0 && !use_isa(state, SolverIsa(state.range(1)))) return;
  reset();
  CONTRL.ires = 1;
  CONTRL.hitct = 1.0f;
  CONTRL.nobtot = 3 * n;
  SOLUTN.ssqrw = 2.0f;
  MODINV.npari = MODINV.npar = SOLUTN.nsolve = n;
  for (int m = 1; m <= n; ++m) {
    MODINV.ndpar(m) = m;
    MODINV.khit(m) = 1;
    MODINV.hit(m) = 2.0f;
    SOLUTN.jsol(m) = m;
  }
  fill_spd(SOLUTN.gtg0.data(), n, 2);
  for (long k = 1; k <= pos(n, n); ++k) SOLUTN.gtg.at(k) = SOLUTN.gtg0.at(k);
  for (int j = 1; j <= n; ++j) SOLUTN.gtg.at(pos(j, j)) += 1.0f;
  int ier;
  LUDECP(SOLUTN.gtg.data(), SOLUTN.gtg.data(), n, ier);
  for (auto _ : state) {
    RESCOV();
    benchmark::DoNotOptimize(RESLTN.sterr.data());
  }
  SOLVER_USE(SolverIsa::best);
}

#ifdef QV_HAVE_OPENBLAS
// The packed lower triangle row by row is LAPACK's packed upper triangle column by column.
void BM_OpenblasSpptrf(benchmark::State& state) {
  openblas_set_num_threads(thread_count());
  const int n = int(state.range(0));
  std::vector<float> a(pos(n, n)), f(a.size());
  fill_spd(a.data(), n, 1);
  for (auto _ : state) {
    state.PauseTiming();
    f = a;
    state.ResumeTiming();
    int info;
    spptrf_("U", &n, f.data(), &info, 1);
    benchmark::DoNotOptimize(f.data());
  }
}

// The solves of the resolution step through the packed solver: every column of the
// undamped matrix, then every column of the resolution matrix scaled by the variance.
void BM_OpenblasSpptrs(benchmark::State& state) {
  openblas_set_num_threads(thread_count());
  const int n = int(state.range(0));
  std::vector<float> g0(pos(n, n)), f(g0.size()), b(std::size_t(n) * n);
  fill_spd(g0.data(), n, 2);
  f = g0;
  for (int j = 1; j <= n; ++j) f[pos(j, j) - 1] += 1.0f;
  int info;
  spptrf_("U", &n, f.data(), &info, 1);
  for (auto _ : state) {
    state.PauseTiming();
    for (int i = 1; i <= n; ++i)
      for (int j = 1; j <= i; ++j) b[long(j - 1) * n + i - 1] = b[long(i - 1) * n + j - 1] = g0[pos(i, j) - 1];
    state.ResumeTiming();
    spptrs_("U", &n, &n, f.data(), b.data(), &n, &info, 1);
    for (float& v : b) v *= 0.5f;
    spptrs_("U", &n, &n, f.data(), b.data(), &n, &info, 1);
    benchmark::DoNotOptimize(b.data());
  }
}
#endif

}  // namespace

BENCHMARK(BM_Ludecp)->Arg(2000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LudecpIsa)
    ->ArgsProduct({{2000, 5000}, {int(SolverIsa::avx512), int(SolverIsa::avx2), int(SolverIsa::plain)}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_LudecpPlainLoop)->Arg(2000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
// Arg 1: 0 the processor's best, else as for BM_LudecpIsa.
BENCHMARK(BM_Rescov)
    ->ArgsProduct({{2000, 5000}, {0, int(SolverIsa::avx512), int(SolverIsa::avx2), int(SolverIsa::plain)}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
#ifdef QV_HAVE_OPENBLAS
BENCHMARK(BM_OpenblasSpptrf)->Arg(2000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_OpenblasSpptrs)->Arg(2000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
#endif
