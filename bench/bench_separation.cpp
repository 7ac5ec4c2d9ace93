// Separation of earthquakes with 60 P readings on a 20 x 20 x 12 grid (3240 interior nodes
// and 60 station delays inverted for) and the accumulation of their rows into the normal
// equations. The derivatives are those of straight rays sampled every kilometre with
// trilinear node weights, as the derivative integration forms them.
//   BM_Separation60: one earthquake.
//   BM_SeparationPass200x60/0: a pass of 200 earthquakes spread over the grid, each
//     separated and added in turn through PARSEP, as the one-thread run does;
//   BM_SeparationPass200x60/1: the same events as the driver takes them on the thread count
//     the process starts with (OMP_NUM_THREADS): separated on every thread, taken in event
//     order, their matrix terms added by lanes of rows on every thread.
// Both passes give the same normal equations (checksum). The second needs a version of the
// program that separates ahead of the event's turn; in one that does not (built with this
// file for a comparison), it reports an error.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <utility>
#include <vector>

#include "../tests/support/inversion_controls.h"
#include "inversion/separation.h"
#include "shared/records.h"
#include "shared/threads.h"
#if __has_include("inversion/normal_rows.h")
#define QV_SEPARATION_AHEAD 1
#endif

namespace {

constexpr int NX = 20, NY = 20, NZ = 12, NOBS = 60;
constexpr double V = 6.0;

// What the forward step leaves for one event: residuals, hypocentre derivatives,
// distances and the non-zero model derivatives of each reading (row, value).
struct EventInput {
  float res[NOBS], dthyp[NOBS][4], delta[NOBS];
  std::vector<std::pair<int, float>> dtm[NOBS];
};

// Interior node (i, j, k) of the first set as its parameter number, 0 on the outer layer.
int node_param(int i, int j, int k) {
  if (i < 2 || i > NX - 1 || j < 2 || j > NY - 1 || k < 2 || k > NZ - 1) return 0;
  return (i - 1) + (j - 2) * (NX - 2) + (k - 2) * (NX - 2) * (NY - 2);
}

// Zeroed records and the controls and parameter numbering of the grid; nev earthquakes of
// 60 readings with a-priori weight 1.
void controls(int nev) {
  reset();
  MODINV_t& mi = MODINV;
  mi.nparv = mi.nparvi = (NX - 2) * (NY - 2) * (NZ - 2);
  mi.npar = mi.nparv + NOBS;
  testing_support::inversion_controls(mi.npar, 100.0f, 200.0f);
  for (int m = 1; m <= mi.npari; ++m) mi.ipnode(m) = m;
  CONTRL.nitmax = 5;
  CONTRL.neqs = nev;
  CONTRL.nsta = NOBS;
  NTEMP.neqs0 = nev;
  for (int ne = 1; ne <= nev; ++ne) {
    EVENTS.kobs(ne) = NOBS;
    for (int s = 1; s <= NOBS; ++s) OBSERV.obswt(s, ne) = 1.0f;
  }
}

// The forward step's values for a source at src.
EventInput event_input(const double (&src)[3]) {
  EventInput in;
  const double h = 10.0, z0 = -5.0, dz = 6.0;  // grid: 10 km cells, layers every 6 km
  for (int s = 1; s <= NOBS; ++s) {
    const double r = 15.0 + 25.0 * ((s - 1) % 3), a = 0.37 * s;
    const double sta[3] = {r * std::cos(a), r * std::sin(a), -0.3};
    double d[3], L = 0;
    for (int q = 0; q < 3; ++q) {
      d[q] = sta[q] - src[q];
      L += d[q] * d[q];
    }
    L = std::sqrt(L);
    in.delta[s - 1] = float(std::hypot(d[0], d[1]));
    in.res[s - 1] = float(0.1 * std::sin(1.7 * s));
    in.dthyp[s - 1][0] = 1.0f;
    for (int q = 0; q < 3; ++q) in.dthyp[s - 1][q + 1] = float(-d[q] / L / V);
    std::vector<float> col(std::size_t(MODINV.npari), 0.0f);
    const int nstep = int(L) + 1;
    for (int k = 1; k <= nstep; ++k) {
      double p[3];
      for (int q = 0; q < 3; ++q) p[q] = src[q] + (k - 0.5) * d[q] / nstep;
      const double gx = (p[0] + 95.0) / h, gy = (p[1] + 95.0) / h, gz = (p[2] - z0) / dz;
      const int i = int(gx) + 1, j = int(gy) + 1, kk = int(gz) + 1;
      const double fx = gx - (i - 1), fy = gy - (j - 1), fz = gz - (kk - 1);
      for (int corner = 0; corner < 8; ++corner) {
        const int di = corner & 1, dj = (corner >> 1) & 1, dk = corner >> 2;
        const double w = (di ? fx : 1 - fx) * (dj ? fy : 1 - fy) * (dk ? fz : 1 - fz);
        const int m = node_param(i + di, j + dj, kk + dk);
        if (w >= 0.05 && m > 0) col[std::size_t(m - 1)] = float(col[std::size_t(m - 1)] + w * (L / nstep) / V);
      }
    }
    col[std::size_t(MODINV.nparv + s - 1)] = 1.0f;  // station term
    for (int m = 0; m < MODINV.npari; ++m)
      if (col[std::size_t(m)] != 0.0f) in.dtm[s - 1].emplace_back(m + 1, col[std::size_t(m)]);
  }
  return in;
}

// Event ne's values into the calling thread's records and the derivative table dtm.
void load(const EventInput& in, int ne, Table<float, MAXDTM>& dtm) {
  for (int no = 1; no <= NOBS; ++no) {
    HYPINV.res(no) = in.res[no - 1];
    for (int j = 1; j <= 4; ++j) HYPINV.dthyp(no, j) = in.dthyp[no - 1][j - 1];
    HYPINV.delta(no, ne) = in.delta[no - 1];
    for (const auto& [m, v] : in.dtm[no - 1]) dtm.at(long(no - 1) * MODINV.npari + m) = v;
  }
}

// An empty normal system.
void empty_system() {
  for (int m = 1; m <= MODINV.npari; ++m) MODINV.khit(m) = SOLUTN.jsol(m) = 0;
  for (int j = 1; j <= MODINV.npari; ++j) SOLUTN.rhs(j) = 0.0f;
  SOLUTN.nsolve = SOLUTN.ngtg = 0;
}

double checksum() {
  double s = 0;
  for (long p = 1; p <= SOLUTN.ngtg; ++p) s += SOLUTN.gtg.at(p) * double(p % 97);
  return s;
}

void BM_Separation60(benchmark::State& state) {
  controls(1);
  const EventInput in = event_input({3.0, -4.0, 12.0});
  int nwr = 0;
  for (auto _ : state) {
    state.PauseTiming();
    load(in, 1, MODINV.dtm);
    empty_system();
    state.ResumeTiming();
    PARSEP(1, nwr);
    benchmark::ClobberMemory();
  }
  state.counters["readings"] = nwr;
  state.counters["nsolve"] = SOLUTN.nsolve;
}
BENCHMARK(BM_Separation60)->Unit(benchmark::kMillisecond);

void BM_SeparationPass200x60(benchmark::State& state) {
  constexpr int NEV = 200;
  controls(NEV);
  std::vector<EventInput> in;
  for (int e = 0; e < NEV; ++e) {
    const double a = 0.61 * e, r = 2.0 + 0.2 * e;
    in.push_back(event_input({r * std::cos(a), r * std::sin(a), 3.0 + (e * 7) % 17}));
  }
  int nwr = 0;
  const bool ahead = state.range(0) != 0;
#ifndef QV_SEPARATION_AHEAD
  if (ahead) {
    state.SkipWithError("this version separates in the event's turn only");
    return;
  }
#endif
  for (auto _ : state) {
    empty_system();
    if (!ahead) {
      for (int e = 0; e < NEV; ++e) {
        load(in[std::size_t(e)], e + 1, MODINV.dtm);
        PARSEP(e + 1, nwr);
      }
    }
#ifdef QV_SEPARATION_AHEAD
    else {
      std::vector<EventRows> rows(NEV);
      std::vector<std::vector<float>> wt(NEV);
      parallel_for(NEV, [&](int e) {
        thread_local std::unique_ptr<Table<float, MAXDTM>> dtm;
        if (!dtm) dtm = std::make_unique<Table<float, MAXDTM>>();
        load(in[std::size_t(e)], e + 1, *dtm);
        separate_event(e + 1, *dtm, rows[std::size_t(e)]);
        wt[std::size_t(e)].assign(&WTPARS.wtobs(1), &WTPARS.wtobs(1) + NOBS);
      });
      MatrixLanes lanes(thread_count());
      for (int e = 0; e < NEV; ++e) {
        for (int no = 1; no <= NOBS; ++no) {
          HYPINV.res(no) = in[std::size_t(e)].res[no - 1];
          WTPARS.wtobs(no) = wt[std::size_t(e)][std::size_t(no - 1)];
        }
        add_event_rows(e + 1, nwr, rows[std::size_t(e)], &lanes);
      }
      lanes.drain();
    }
#endif
    benchmark::ClobberMemory();
  }
  state.counters["nsolve"] = SOLUTN.nsolve;
  state.counters["threads"] = ahead ? thread_count() : 1;
  state.counters["checksum"] = checksum();
}
BENCHMARK(BM_SeparationPass200x60)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
