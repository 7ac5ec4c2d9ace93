// The packed Cholesky factorisation (fast, with the vector code of each instruction set,
// and in the plain loop order) and the resolution step on random well-conditioned systems
// of 2000 and 5000 parameters. Run by hand, with the thread count set for the run:
//   OMP_NUM_THREADS=1 build/qv_bench --benchmark_filter='Ludecp|Rescov'
//   OMP_NUM_THREADS=8 build/qv_bench --benchmark_filter='Ludecp|Rescov'
// (The AVX-512 and AVX2 cases need a processor that has them.)
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "../tests/support/literal_cholesky.h"
#include "inversion/cholesky.h"
#include "inversion/resolution.h"
#include "shared/records.h"

namespace {

long pos(long i, long j) { return i * (i - 1) / 2 + j; }

// A packed symmetric matrix with entries in [-1, 1] and 0.75 n added to the diagonal.
void fill_spd(float* a, int n, unsigned seed) {
  std::mt19937 g(seed);
  std::uniform_real_distribution<float> u(-1.0f, 1.0f);
  for (int i = 1; i <= n; ++i)
    for (int j = 1; j <= i; ++j) a[pos(i, j) - 1] = u(g) + (i == j ? 0.75f * float(n) : 0.0f);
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
  LUDECP_USE(SolverIsa(state.range(1)));
  factor<LUDECP>(state);
  LUDECP_USE(SolverIsa::best);
}
void BM_LudecpPlainLoop(benchmark::State& state) { factor<testing_support::literal_LUDECP>(state); }

// Every parameter in the solution, ires 1 (no files), a damping of 1 on the diagonal.
void BM_Rescov(benchmark::State& state) {
  const int n = int(state.range(0));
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
}

}  // namespace

BENCHMARK(BM_Ludecp)->Arg(2000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_LudecpIsa)
    ->ArgsProduct({{2000, 5000}, {int(SolverIsa::avx512), int(SolverIsa::avx2), int(SolverIsa::plain)}})
    ->Unit(benchmark::kSecond)
    ->Iterations(1);
BENCHMARK(BM_LudecpPlainLoop)->Arg(2000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
BENCHMARK(BM_Rescov)->Arg(2000)->Arg(5000)->Unit(benchmark::kSecond)->Iterations(1);
