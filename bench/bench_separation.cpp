// Separation of one earthquake with 60 P readings on a 20 x 20 x 12 grid (3240 interior
// nodes and 60 station delays inverted for) and the accumulation of its rows into the
// normal equations. The derivatives are those of straight rays sampled every kilometre
// with trilinear node weights, as the derivative integration forms them.
#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "../tests/support/inversion_controls.h"
#include "inversion/separation.h"
#include "shared/records.h"

namespace {

constexpr int NX = 20, NY = 20, NZ = 12, NOBS = 60;
constexpr double SRC[3] = {3.0, -4.0, 12.0}, V = 6.0;

std::vector<float> dtm0, dthyp0, res0;

// Interior node (i, j, k) of the first set as its parameter number, 0 on the outer layer.
int node_param(int i, int j, int k) {
  if (i < 2 || i > NX - 1 || j < 2 || j > NY - 1 || k < 2 || k > NZ - 1) return 0;
  return (i - 1) + (j - 2) * (NX - 2) + (k - 2) * (NX - 2) * (NY - 2);
}

void setup() {
  reset();
  MODINV_t& mi = MODINV;
  mi.nparv = mi.nparvi = (NX - 2) * (NY - 2) * (NZ - 2);
  mi.npar = mi.nparv + NOBS;
  testing_support::inversion_controls(mi.npar, 100.0f, 200.0f);
  for (int m = 1; m <= mi.npari; ++m) mi.ipnode(m) = m;
  CONTRL.nitmax = 5;
  CONTRL.neqs = 1;
  CONTRL.nsta = NOBS;
  NTEMP.neqs0 = 1;
  EVENTS.kobs(1) = NOBS;
  const double h = 10.0, z0 = -5.0, dz = 6.0;  // grid: 10 km cells, layers every 6 km
  for (int s = 1; s <= NOBS; ++s) {
    const double r = 15.0 + 25.0 * ((s - 1) % 3), a = 0.37 * s;
    const double sta[3] = {r * std::cos(a), r * std::sin(a), -0.3};
    double d[3], L = 0;
    for (int q = 0; q < 3; ++q) {
      d[q] = sta[q] - SRC[q];
      L += d[q] * d[q];
    }
    L = std::sqrt(L);
    OBSERV.obswt(s, 1) = 1.0f;
    HYPINV.delta(s, 1) = float(std::hypot(d[0], d[1]));
    HYPINV.res(s) = float(0.1 * std::sin(1.7 * s));
    HYPINV.dthyp(s, 1) = 1.0f;
    for (int q = 0; q < 3; ++q) HYPINV.dthyp(s, q + 2) = float(-d[q] / L / V);
    const int nstep = int(L) + 1;
    float* col = &mi.dtm.at(long(s - 1) * mi.npari + 1);
    for (int k = 1; k <= nstep; ++k) {
      double p[3];
      for (int q = 0; q < 3; ++q) p[q] = SRC[q] + (k - 0.5) * d[q] / nstep;
      const double gx = (p[0] + 95.0) / h, gy = (p[1] + 95.0) / h, gz = (p[2] - z0) / dz;
      const int i = int(gx) + 1, j = int(gy) + 1, kk = int(gz) + 1;
      const double fx = gx - (i - 1), fy = gy - (j - 1), fz = gz - (kk - 1);
      for (int corner = 0; corner < 8; ++corner) {
        const int di = corner & 1, dj = (corner >> 1) & 1, dk = corner >> 2;
        const double w = (di ? fx : 1 - fx) * (dj ? fy : 1 - fy) * (dk ? fz : 1 - fz);
        const int m = node_param(i + di, j + dj, kk + dk);
        if (w >= 0.05 && m > 0) col[m - 1] = float(col[m - 1] + w * (L / nstep) / V);
      }
    }
    col[mi.nparv + s - 1] = 1.0f;  // station term
  }
  dtm0.assign(mi.dtm.data(), mi.dtm.data() + long(NOBS) * mi.npari);
  dthyp0.assign(HYPINV.dthyp.data(), HYPINV.dthyp.data() + MAXOBS * 4);
  res0.assign(HYPINV.res.data(), HYPINV.res.data() + MAXOBS);
}

// The event's inputs as the forward step left them, and an empty normal system.
void restore() {
  std::copy(dtm0.begin(), dtm0.end(), MODINV.dtm.data());
  std::copy(dthyp0.begin(), dthyp0.end(), HYPINV.dthyp.data());
  std::copy(res0.begin(), res0.end(), HYPINV.res.data());
  for (int m = 1; m <= MODINV.npari; ++m) MODINV.khit(m) = SOLUTN.jsol(m) = 0;
  for (int j = 1; j <= MODINV.npari; ++j) SOLUTN.rhs(j) = 0.0f;
  SOLUTN.nsolve = SOLUTN.ngtg = 0;
}

void BM_Separation60(benchmark::State& state) {
  setup();
  int nwr = 0;
  for (auto _ : state) {
    state.PauseTiming();
    restore();
    state.ResumeTiming();
    PARSEP(1, nwr);
    benchmark::ClobberMemory();
  }
  state.counters["readings"] = nwr;
  state.counters["nsolve"] = SOLUTN.nsolve;
}
BENCHMARK(BM_Separation60)->Unit(benchmark::kMillisecond);

}  // namespace
