// Parameter separation and the normal equations: the separated rows are free of the
// hypocentre terms, the separated system gives the model part of the joint least-squares
// solution, first-touch numbering, the printed lines, and events that feed no numbers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "../support/inversion_controls.h"
#include "../support/workdir.h"
#include "inversion/packed.h"
#include "inversion/separation.h"
#include "shared/records.h"
#include "shared/textio.h"

namespace {

// Deterministic values in [lo, hi).
struct Rng {
  std::uint32_t s;
  float next(float lo, float hi) {
    s = s * 1664525u + 1013904223u;
    return float(lo + (hi - lo) * double(s >> 8) / double(1u << 24));
  }
};

// Inversion weighting of the shared controls; slot 1 an earthquake, 2 a blast, 3 a shot.
void controls(int npari) {
  reset();
  testing_support::inversion_controls(npari);
  CONTRL.neqs = 1;
  CONTRL.nbls = 1;
  CONTRL.nsht = 1;
  NTEMP.neqs0 = 1;
}

float& dtm(int m, int no) { return MODINV.dtm.at(long(no - 1) * MODINV.npari + m); }

// The values fed to the separation, kept in double for the reference solutions.
struct EventData {
  int nobs = 0;
  std::vector<double> res, dthyp, dtm;  // dthyp (no, j) at 4*(no-1)+j-1; dtm (m, no) at npari*(no-1)+m-1
};

// Event ne with nobs readings: small residuals, varying a-priori weights, random
// hypocentre and model derivatives (every parameter touched by every reading).
EventData random_event(int ne, int nobs, std::uint32_t seed) {
  Rng rng{seed};
  EventData e;
  e.nobs = nobs;
  EVENTS.kobs(ne) = nobs;
  const int np = MODINV.npari;
  for (int no = 1; no <= nobs; ++no) {
    OBSERV.iobsta(no, ne) = no;
    OBSERV.stn(no).set(("S" + std::to_string(no)).c_str());
    OBSERV.obswt(no, ne) = rng.next(0.5f, 1.5f);
    OBSERV.iphs(no, ne) = no % 3 == 0 ? 1 : 0;
    HYPINV.delta(no, ne) = rng.next(5.0f, 45.0f);
    HYPINV.res(no) = rng.next(-0.4f, 0.4f);
    HYPINV.dthyp(no, 1) = OBSERV.iphs(no, ne) == 1 ? 0.0f : 1.0f;
    for (int j = 2; j <= 4; ++j) HYPINV.dthyp(no, j) = rng.next(-0.2f, 0.2f);
    for (int m = 1; m <= np; ++m) dtm(m, no) = rng.next(-1.0f, 1.0f);
  }
  for (int no = 1; no <= nobs; ++no) {
    e.res.push_back(HYPINV.res(no));
    for (int j = 1; j <= 4; ++j) e.dthyp.push_back(HYPINV.dthyp(no, j));
    for (int m = 1; m <= np; ++m) e.dtm.push_back(dtm(m, no));
  }
  return e;
}

// Solve the dense n x n system a x = b (row-major) by elimination with partial pivoting.
std::vector<double> solve_dense(std::vector<double> a, std::vector<double> b) {
  const int n = int(b.size());
  for (int c = 0; c < n; ++c) {
    int p = c;
    for (int r = c + 1; r < n; ++r)
      if (std::fabs(a[r * n + c]) > std::fabs(a[p * n + c])) p = r;
    for (int k = 0; k < n; ++k) std::swap(a[c * n + k], a[p * n + k]);
    std::swap(b[c], b[p]);
    for (int r = c + 1; r < n; ++r) {
      const double f = a[r * n + c] / a[c * n + c];
      for (int k = c; k < n; ++k) a[r * n + k] -= f * a[c * n + k];
      b[r] -= f * b[c];
    }
  }
  std::vector<double> x(n);
  for (int r = n - 1; r >= 0; --r) {
    double s = b[r];
    for (int k = r + 1; k < n; ++k) s -= a[r * n + k] * x[k];
    x[r] = s / a[r * n + r];
  }
  return x;
}

// The accumulated normal system in inversion-parameter order, in double.
void normal_system(std::vector<double>& a, std::vector<double>& b) {
  const int np = MODINV.npari;
  a.assign(np * np, 0.0);
  b.assign(np, 0.0);
  for (int m = 1; m <= np; ++m) {
    b[m - 1] = SOLUTN.rhs(SOLUTN.jsol(m));
    for (int m2 = 1; m2 <= np; ++m2) a[(m - 1) * np + m2 - 1] = SOLUTN.gtg.at(gtg_pos(SOLUTN.jsol(m), SOLUTN.jsol(m2)));
  }
}

// The model part of the joint weighted least-squares solution with the first nh
// hypocentre terms, in double from the values fed in and the final weights.
std::vector<double> joint_model_part(const EventData& e, int nh) {
  const int np = MODINV.npari, n = nh + np;
  std::vector<double> a(n * n, 0.0), b(n, 0.0), row(n);
  for (int no = 1; no <= e.nobs; ++no) {
    const double w = WTPARS.wtobs(no);
    for (int j = 0; j < nh; ++j) row[j] = w * e.dthyp[4 * (no - 1) + j];
    for (int m = 0; m < np; ++m) row[nh + m] = w * e.dtm[np * (no - 1) + m];
    for (int r = 0; r < n; ++r) {
      b[r] += row[r] * w * e.res[no - 1];
      for (int c = 0; c < n; ++c) a[r * n + c] += row[r] * row[c];
    }
  }
  const std::vector<double> x = solve_dense(a, b);
  return std::vector<double>(x.begin() + nh, x.end());
}

// Every test runs in a fresh working directory, since the routines write "output.txt".
class Separation : public ::testing::Test {
 protected:
  void TearDown() override { close_all_files(); }
  testing_support::WorkDir dir;
  testing_support::InDir in{dir.path()};
};

struct JointCase {
  const char* name;
  int ne, nh, nobs;
  float wtsht;
  bool held;  // hypocentres held: the earthquakes counted as blasts for the pass
};

// Undamped, the separated system of an earthquake (four hypocentre terms) or a blast
// (origin time only) gives the model part of the joint solution; readings with a
// weight reduced by distance or set to 0 by a large residual are weighted alike.
TEST_F(Separation, SeparatedSolutionIsTheModelPartOfTheJointSolution) {
  const JointCase cases[] = {
      {"earthquake", 1, 4, 20, 1.0f, false},
      {"blast", 2, 1, 15, 2.0f, false},
      {"earthquake with hypocentre held", 1, 1, 15, 2.0f, true},
      {"earthquake, full capacity", 1, 4, 100, 1.0f, false},
  };
  for (const auto& c : cases) {
    controls(6);
    CONTRL.wtsht = c.wtsht;
    if (c.held) {
      CONTRL.neqs = 0;
      CONTRL.nbls = 2;
    }
    EventData e = random_event(c.ne, c.nobs, 7u + c.nobs);
    HYPINV.delta(2, c.ne) = 75.0f;        // half weight by distance
    HYPINV.res(5) = e.res[4] = 2.0f;      // weight 0
    int nwr = 0;
    PARSEP(c.ne, nwr);
    ASSERT_EQ(nwr, c.nobs - 1) << c.name;
    EXPECT_EQ(WTPARS.wtobs(5), 0.0f) << c.name;
    // Weights average 1 over the weighted readings, times wtsht for explosions only.
    double sumw = 0;
    for (int no = 1; no <= c.nobs; ++no) sumw += WTPARS.wtobs(no);
    EXPECT_NEAR(sumw, nwr * (c.ne > NTEMP.neqs0 ? c.wtsht : 1.0), 1e-4 * nwr) << c.name;
    // The unweighted sum of squares carries the explosion weight as (r sqrt(wtsht))^2, the
    // product and its square held in double until the sum is stored.
    float ssqr = 0.0f;
    const double s = c.ne > NTEMP.neqs0 ? std::sqrt(double(c.wtsht)) : 1.0;
    for (int no = 1; no <= c.nobs; ++no) ssqr = float(ssqr + std::pow(e.res[no - 1] * s, 2));
    EXPECT_EQ(SOLUTN.ssqr, ssqr) << c.name;
    ASSERT_EQ(SOLUTN.nsolve, 6) << c.name;
    EXPECT_EQ(SOLUTN.ngtg, 21) << c.name;
    // The reading of weight 0 keeps its transformed row zero: one separated row adds nothing.
    for (int m = 1; m <= 6; ++m) EXPECT_EQ(MODINV.khit(m), c.nobs - c.nh - 1) << c.name << " khit " << m;
    std::vector<double> a, b;
    normal_system(a, b);
    const std::vector<double> sep = solve_dense(a, b), joint = joint_model_part(e, c.nh);
    for (int m = 0; m < 6; ++m)
      EXPECT_NEAR(sep[m], joint[m], 2e-5 * (1.0 + std::fabs(joint[m]))) << c.name << " parameter " << m + 1;
    // The work arrays are left zero for the next event.
    for (long p = 1; p <= 6L * c.nobs; ++p) {
      ASSERT_EQ(MODINV.dtm.at(p), 0.0f) << c.name;
      ASSERT_EQ(MODINV.sepdtm.at(p), 0.0f) << c.name;
    }
    for (int no = 1; no <= c.nobs; ++no) ASSERT_EQ(MODINV.sepres(no), 0.0f) << c.name;
  }
}

// Model columns equal to the weighted hypocentre columns (and residuals that the
// hypocentre terms explain exactly) separate to zero at single precision.
TEST_F(Separation, SeparatedRowsAreOrthogonalToTheHypocentreColumns) {
  controls(4);
  const int ne = 1, nobs = 30;
  EventData e = random_event(ne, nobs, 99u);
  const double h[4] = {0.3, -0.2, 0.1, 0.25};
  for (int no = 1; no <= nobs; ++no) {
    double r = 0.0;
    for (int j = 1; j <= 4; ++j) {
      dtm(j, no) = HYPINV.dthyp(no, j);
      r += h[j - 1] * HYPINV.dthyp(no, j);
    }
    HYPINV.res(no) = float(r);
  }
  int nwr = 0;
  PARSEP(ne, nwr);
  ASSERT_EQ(nwr, nobs);
  for (int j = 1; j <= 4; ++j) {
    double wd2 = 0.0;  // |W d_j|^2
    for (int no = 1; no <= nobs; ++no) wd2 += std::pow(double(WTPARS.wtobs(no)) * e.dthyp[4 * (no - 1) + j - 1], 2);
    const double sep2 = SOLUTN.gtg.at(gtg_pos(SOLUTN.jsol(j), SOLUTN.jsol(j)));  // sum over the separated rows
    EXPECT_LE(std::sqrt(sep2), 1e-6 * std::sqrt(wd2) * std::sqrt(double(nobs))) << "column " << j;
  }
  EXPECT_LT(SEPDAT.evmrms(ne), 1e-10f);
  EXPECT_GT(SEPDAT.evtrms(ne), 0.01f);
}

// Shots are not separated: their weighted rows are accumulated as they stand. Solution
// indices follow the first touch; khit counts rows; every pair of a row is added once.
TEST_F(Separation, ShotRowsNumberedByFirstTouch) {
  controls(6);
  CONTRL.neqs = 0;
  CONTRL.nbls = 0;
  NTEMP.neqs0 = 0;
  const int ne1 = 1, ne2 = 2;
  // Shot 1 touches parameters 5 and 3 in every reading; shot 2 parameters 1 and 3.
  const float v1[4][2] = {{0.5f, 1.0f}, {0.25f, 2.0f}, {1.0f, 0.5f}, {2.0f, 0.25f}};
  for (int ne : {ne1, ne2}) {
    EVENTS.kobs(ne) = 4;
    for (int no = 1; no <= 4; ++no) {
      OBSERV.obswt(no, ne) = 1.0f;
      HYPINV.delta(no, ne) = 10.0f;
    }
  }
  auto load = [&](int ne, int ma, int mb) {
    for (int no = 1; no <= 4; ++no) {
      HYPINV.res(no) = 0.25f;
      dtm(ma, no) = v1[no - 1][0];
      dtm(mb, no) = v1[no - 1][1];
    }
    int nwr = -7;
    MEDDER(ne);
    PARSEP(ne, nwr);
    EXPECT_EQ(nwr, -7);  // not set for a shot
  };
  load(ne1, 3, 5);
  load(ne2, 1, 3);
  const SOLUTN_t& so = SOLUTN;
  EXPECT_EQ(so.jsol(3), 1);
  EXPECT_EQ(so.jsol(5), 2);
  EXPECT_EQ(so.jsol(1), 3);
  EXPECT_EQ(so.jsol(2), 0);
  EXPECT_EQ(so.nsolve, 3);
  EXPECT_EQ(so.ngtg, 6);
  EXPECT_EQ(MODINV.khit(3), 8);
  EXPECT_EQ(MODINV.khit(5), 4);
  EXPECT_EQ(MODINV.khit(1), 4);
  EXPECT_EQ(CONTRL.nswrt, 8);
  double s11 = 0, s12 = 0, r1 = 0, r2 = 0;  // one shot's sums over its readings
  for (const auto& v : v1) {
    s11 += double(v[0]) * v[0];
    s12 += double(v[0]) * v[1];
    r1 += 0.25 * v[0];
    r2 += 0.25 * v[1];
  }
  double s22 = 0;
  for (const auto& v : v1) s22 += double(v[1]) * v[1];
  // Parameter 3 is the first of shot 1's pair and the second of shot 2's.
  EXPECT_EQ(so.gtg.at(gtg_pos(1, 1)), float(s11 + s22));
  EXPECT_EQ(so.gtg.at(gtg_pos(2, 1)), float(s12));
  EXPECT_EQ(so.gtg.at(gtg_pos(2, 2)), float(s22));
  EXPECT_EQ(so.gtg.at(gtg_pos(3, 1)), float(s12));
  EXPECT_EQ(so.gtg.at(gtg_pos(3, 2)), 0.0f);
  EXPECT_EQ(so.gtg.at(gtg_pos(3, 3)), float(s11));
  EXPECT_EQ(so.rhs(1), float(r1 + r2));
  EXPECT_EQ(so.rhs(2), float(r2));
  EXPECT_EQ(so.rhs(3), float(r1));
  EXPECT_FLOAT_EQ(SEPDAT.evmrms(ne2), 4 * 0.0625f);
  EXPECT_FLOAT_EQ(so.ssqr, 8 * 0.0625f);
  EXPECT_FLOAT_EQ(so.ssqrw, 8 * 0.0625f);
  EXPECT_FLOAT_EQ(CONTRL.wnobtp, 8.0f);
}

// Readings whose residual or derivatives are not numbers get weight 0 and change nothing
// in the normal equations: the event separates exactly as if they had weight 0.
TEST_F(Separation, NonNumbersNeverReachTheNormalEquations) {
  const float inf = INFINITY, nan = NAN;
  std::vector<float> ref_gtg, ref_rhs;
  float ref_trms = 0;
  for (int run = 0; run < 2; ++run) {
    controls(5);
    random_event(1, 12, 5u);
    if (run == 0) {
      for (int no : {3, 7, 10}) OBSERV.obswt(no, 1) = 0.0f;
      HYPINV.res(3) = 0.0f;
    } else {
      HYPINV.res(3) = nan;
      dtm(2, 7) = inf;
      HYPINV.dthyp(10, 3) = -inf;
    }
    int nwr = 0;
    PARSEP(1, nwr);
    EXPECT_EQ(nwr, 9);
    for (int no : {3, 7, 10}) EXPECT_EQ(WTPARS.wtobs(no), 0.0f);
    ASSERT_EQ(SOLUTN.nsolve, 5);
    std::vector<float> g(SOLUTN.gtg.data(), SOLUTN.gtg.data() + SOLUTN.ngtg), r(&SOLUTN.rhs(1), &SOLUTN.rhs(1) + 5);
    for (float v : g) ASSERT_TRUE(std::isfinite(v));
    for (float v : r) ASSERT_TRUE(std::isfinite(v));
    EXPECT_TRUE(std::isfinite(SOLUTN.ssqr) && std::isfinite(SOLUTN.ssqrw) && std::isfinite(CONTRL.wnobt));
    if (run == 0) {
      ref_gtg = g;
      ref_rhs = r;
      ref_trms = SEPDAT.evtrms(1);
    } else {
      EXPECT_EQ(g, ref_gtg);
      EXPECT_EQ(r, ref_rhs);
      EXPECT_EQ(SEPDAT.evtrms(1), ref_trms);
    }
  }
}

// Without inversion steps an earthquake is weighted and counted only; its derivatives are
// cleared and nothing is accumulated. A shot goes on to its statistics and rows.
TEST_F(Separation, LocationOnlyRunStopsAfterTheCounts) {
  controls(3);
  CONTRL.nitmax = 0;
  CONTRL.kout2 = 1;
  random_event(1, 8, 3u);
  CONTRL.nwrt = 5;
  int nwr = 0;
  PARSEP(1, nwr);
  EXPECT_EQ(nwr, 8);
  EXPECT_EQ(CONTRL.nwrt, 13);
  EXPECT_EQ(SOLUTN.nsolve, 0);
  EXPECT_EQ(SOLUTN.ssqr, 0.0f);
  EXPECT_EQ(CONTRL.wnobt, 0.0f);
  for (long p = 1; p <= 24; ++p) ASSERT_EQ(MODINV.dtm.at(p), 0.0f);
  // A shot is still accumulated, with its statistics.
  random_event(3, 6, 4u);
  MEDDER(3);
  PARSEP(3, nwr);
  EXPECT_EQ(SOLUTN.nsolve, 3);
  EXPECT_EQ(MODINV.khit(1), 6);
  EXPECT_GT(SOLUTN.ssqr, 0.0f);
  EXPECT_GT(SEPDAT.evtrms(3), 0.0f);
}

// Every line the separation writes, as whole lines: an earthquake with exactly four
// readings (no separated row, but its statistics and rms line), one with too few, a shot,
// and a shot whose readings all have weight 0 (scale factor and rms 0, nothing added).
TEST_F(Separation, PrintedLines) {
  {
    controls(3);
    random_event(1, 4, 11u);
    for (int no = 1; no <= 4; ++no) HYPINV.res(no) = 0.1f;
    int nwr = 0;
    PARSEP(1, nwr);
    EXPECT_EQ(nwr, 4);
    EXPECT_EQ(SOLUTN.nsolve, 0);
    EXPECT_EQ(MODINV.khit(1), 0);
    EXPECT_FLOAT_EQ(SOLUTN.ssqr, 0.04f);

    random_event(1, 5, 12u);
    HYPINV.res(1) = 1.6f;
    HYPINV.res(2) = -3.0f;
    PARSEP(1, nwr);
    EXPECT_EQ(nwr, 3);
    for (long p = 1; p <= 15; ++p) ASSERT_EQ(MODINV.dtm.at(p), 0.0f);

    random_event(3, 5, 13u);
    for (int no = 1; no <= 5; ++no) {
      HYPINV.res(no) = 0.1f;
      OBSERV.obswt(no, 3) = 1.0f;
    }
    MEDDER(3);
    PARSEP(3, nwr);

    const int nsolve = SOLUTN.nsolve, ngtg = SOLUTN.ngtg;
    random_event(3, 5, 14u);
    for (int no = 1; no <= 5; ++no) HYPINV.res(no) = 2.0f;
    MEDDER(3);
    EXPECT_EQ(EVENTS.evrmsw(3), 0.0f);
    PARSEP(3, nwr);
    EXPECT_EQ(SOLUTN.nsolve, nsolve);
    EXPECT_EQ(SOLUTN.ngtg, ngtg);
    for (long p = 1; p <= ngtg; ++p) ASSERT_TRUE(std::isfinite(SOLUTN.gtg.at(p)));
    EXPECT_FLOAT_EQ(SEPDAT.evtrms(3), 2.0f);
    close_all_files();
  }
  // The separation's own lines, in order; the residual tables it has printed stand between
  // them: for the event with fewer than 4 weighted readings and for the shot whose rms
  // reaches 2 rwfull.
  const std::vector<std::string> expected = {
      "     nwr=  4, ** total rms = 0.10000  **  model rms = 0.00000 **",
      " ****** less than 4 readings with nonzero weights",
      "                    SKIP TO NEXT EVENT *********",
      " explosion   3; weighted rms residual =  0.100",
      "  ** total rms = 0.10000  **  model rms = 0.10000 **",
      " ****** less than 4 readings with nonzero weights",
      " explosion   3; weighted rms residual =  0.000",
      "  ** total rms = 2.00000  **  model rms = 0.00000 **",
  };
  std::vector<std::string> own, titles;
  for (const auto& l : dir.lines("output.txt")) {
    if (l.rfind("0 residuals and weights", 0) == 0)
      titles.push_back(l.substr(0, 46));
    else if (l.find("rms") != std::string::npos || l.find("less than 4") != std::string::npos ||
             l.find("SKIP TO NEXT") != std::string::npos)
      own.push_back(l);
  }
  EXPECT_EQ(own, expected);
  const std::vector<std::string> tables = {"0 residuals and weights(parsep) for event=   1",
                                           "0 residuals and weights(medder) for event=   3"};
  EXPECT_EQ(titles, tables);
}

// The rows of the normal equations added the plain way: row after row, each pair of a row's
// non-zero values once, each sum rounded as it is stored.
void literal_rows(const SeparatedRows& s) {
  MODINV_t& mi = MODINV;
  SOLUTN_t& so = SOLUTN;
  const int nc = int(s.params.size());
  for (int k = 0; k < s.nrows; ++k) {
    const float* g = s.g.data() + long(k) * nc;
    std::vector<int> on;
    for (int c = 0; c < nc; ++c) {
      if (g[c] == 0.0f) continue;
      const int m = s.params[std::size_t(c)];
      if (mi.khit(mi.ndpar(m)) <= 0) {
        ++so.nsolve;
        so.jsol(m) = so.nsolve;
        for (long p = so.ngtg + 1; p <= so.ngtg + so.nsolve; ++p) so.gtg.at(p) = 0.0f;
        so.ngtg += so.nsolve;
      }
      ++mi.khit(mi.ndpar(m));
      so.rhs(so.jsol(m)) = float(double(so.rhs(so.jsol(m))) + double(s.res[std::size_t(k)]) * g[c]);
      on.push_back(c);
    }
    for (std::size_t p = 0; p < on.size(); ++p)
      for (std::size_t q = 0; q <= p; ++q) {
        float& e = so.gtg.at(gtg_pos(so.jsol(s.params[std::size_t(on[p])]), so.jsol(s.params[std::size_t(on[q])])));
        e = float(double(e) + double(g[on[p]]) * g[on[q]]);
      }
  }
}

// Events over overlapping sets of parameters, so that their solution indices interleave with
// gaps. Every other event has values of ordinary size with zeros and negative zeros among
// them; the others also values so small or large that products round to zero of either sign
// or grow huge, and with `odd` values that are not numbers or are infinite.
std::vector<SeparatedRows> rows_of_events(bool odd) {
  Rng rng{17u};
  std::vector<SeparatedRows> ev;
  const int first[] = {40, 1, 90, 25, 60, 3, 20};
  for (int e = 0; e < 7; ++e) {
    SeparatedRows s;
    s.nrows = 3 + 9 * (e % 3);
    for (int m = first[e]; m <= first[e] + 70 && m <= 150; ++m)
      if ((m * 7 + e) % 5 != 0) s.params.push_back(m);
    const int nc = int(s.params.size());
    for (int k = 0; k < s.nrows; ++k) s.res.push_back(rng.next(-1.0f, 1.0f));
    for (int k = 0; k < s.nrows; ++k)
      for (int c = 0; c < nc; ++c) {
        const float u = rng.next(0.0f, 1.0f);
        float v = rng.next(-2.0f, 2.0f);
        if (u < 0.25f) v = 0.0f;
        else if (u < 0.3f) v = -0.0f;
        else if (e % 2 && u < 0.4f) v *= 1e-23f;
        else if (e % 2 && u < 0.42f) v *= 1e18f;
        if (e % 2 && odd && u > 0.995f) v = u > 0.998f ? NAN : -INFINITY;
        s.g.push_back(v);
      }
    ev.push_back(s);
  }
  return ev;
}

// The matrix terms, added later in lanes or at once, by either set of instructions, are
// the bits of the plain row-by-row additions: matrix, right-hand sides and numbering. Before
// the last event some elements are made -0, which its zero values must leave alone.
TEST(NormalRows, SameBitsAsRowByRow) {
  std::vector<RowsIsa> isas{RowsIsa::plain};
  __builtin_cpu_init();
  if (__builtin_cpu_supports("avx2")) isas.push_back(RowsIsa::avx2);
  for (bool odd : {false, true})
    for (RowsIsa isa : isas)
      for (int nlanes : {0, 1, 3}) {
        SCOPED_TRACE(std::string(odd ? "odd values, " : "") + (isa == RowsIsa::avx2 ? "avx2, " : "plain, ") +
                     std::to_string(nlanes) + " lanes");
        const std::vector<SeparatedRows> ev = rows_of_events(odd);
        auto run = [&](auto&& add) {
          controls(150);
          for (long p = 1; p <= 150L * 151 / 2; ++p) SOLUTN.gtg.at(p) = 7.0f;  // what a pass before left
          for (std::size_t e = 0; e < ev.size(); ++e) {
            if (e + 1 == ev.size())
              for (long p = 1; p <= SOLUTN.ngtg; p += 3) SOLUTN.gtg.at(p) = -0.0f;
            add(ev[e], e + 1 == ev.size());
          }
        };
        run([](const SeparatedRows& s, bool) { literal_rows(s); });
        const std::vector<float> gtg(SOLUTN.gtg.data(), SOLUTN.gtg.data() + SOLUTN.ngtg);
        const std::vector<float> rhs(SOLUTN.rhs.data(), SOLUTN.rhs.data() + 151);
        const std::vector<int> jsol(SOLUTN.jsol.data(), SOLUTN.jsol.data() + 150);
        const std::vector<int> khit(MODINV.khit.data(), MODINV.khit.data() + 150);
        const int nsolve = SOLUTN.nsolve, ngtg = SOLUTN.ngtg;
        ASSERT_GT(nsolve, 140);

        use_rows_isa(isa);
        if (nlanes == 0) {
          run([](const SeparatedRows& s, bool) { add_to_matrix(*number_rows(s), 0, 1); });
        } else {
          auto lanes = std::make_unique<MatrixLanes>(nlanes);
          run([&](const SeparatedRows& s, bool last) {
            lanes->add(number_rows(s));
            lanes->help();
            if (!last) lanes->drain();  // before the -0 are put in
          });
          lanes.reset();
        }
        use_rows_isa(RowsIsa::best);
        EXPECT_EQ(SOLUTN.nsolve, nsolve);
        ASSERT_EQ(SOLUTN.ngtg, ngtg);
        EXPECT_EQ(std::vector<int>(SOLUTN.jsol.data(), SOLUTN.jsol.data() + 150), jsol);
        EXPECT_EQ(std::vector<int>(MODINV.khit.data(), MODINV.khit.data() + 150), khit);
        EXPECT_EQ(0, std::memcmp(SOLUTN.rhs.data(), rhs.data(), sizeof(float) * rhs.size()));
        int differ = 0, negzero = 0;
        for (long p = 0; p < ngtg; ++p) {
          differ += std::memcmp(&SOLUTN.gtg.data()[p], &gtg[std::size_t(p)], sizeof(float)) != 0;
          negzero += gtg[std::size_t(p)] == 0.0f && std::signbit(gtg[std::size_t(p)]);
        }
        EXPECT_EQ(differ, 0);
        EXPECT_GT(negzero, 100);  // the -0 that the last event's zero values must leave
      }
}

// A zero column gives no reflection and leaves the vectors as they were.
TEST(Householder, SkipsAZeroColumn) {
  float u[5] = {0, 0, 0, 0, 0}, up = 3.0f;
  float c[5] = {1, 2, 3, 4, 5}, c2[5] = {5, 4, 3, 2, 1};
  H12(1, 1, 2, 5, u, 1, up, c, 1, 5, 1, c2, 1, 5, 1);
  EXPECT_EQ(up, 3.0f);
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(c[i], float(i + 1));
    EXPECT_EQ(c2[i], float(5 - i));
  }
  // A non-zero column is reflected onto its pivot: (3, 4) -> (-5, 0), applied alike to c.
  float v[2] = {3, 4}, a[2] = {3, 4};
  H12(1, 1, 2, 2, v, 1, up, a, 1, 2, 1, a, 1, 2, 0);
  EXPECT_FLOAT_EQ(v[0], -5.0f);
  EXPECT_FLOAT_EQ(a[0], -5.0f);
  EXPECT_NEAR(a[1], 0.0f, 1e-6f);
}

}  // namespace
