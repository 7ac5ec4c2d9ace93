// Residuals and travel-time derivatives along a stored ray: hypocentre derivatives in a
// uniform model, model derivatives against finite differences of the travel time, the
// corner rules at the grid edge, S-P readings and station terms.
#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "../support/workdir.h"
#include "inversion/derivatives.h"
#include "model/velocity_grid.h"
#include "shared/records.h"
#include "shared/stop.h"
#include "shared/textio.h"

namespace {

// A 4 x 4 x 4 grid with nodes at 0, 10, 20, 30 km on every axis (8 interior nodes per
// set), every velocity parameter free and numbered in order, three stations.
void grid(float (*vp)(float, float, float), bool two_sets = false) {
  VMOD3D_t& m = VMOD3D;
  m.bld = 1.0f;
  m.nx = m.ny = m.nz = 4;
  for (int i = 1; i <= 4; ++i) m.xgrid(i) = m.ygrid(i) = m.zgrid(i) = 10.0f * (i - 1);
  for (int k = 1; k <= 4; ++k)
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 4; ++i) {
        m.vel(i, j, k) = vp(m.xgrid(i), m.ygrid(j), m.zgrid(k));
        if (two_sets) m.vel(i, j, k + 4) = m.vel(i, j, k) / 1.75f;
      }
  BLDMAP();
  MODINV_t& mi = MODINV;
  mi.nx2 = 2;
  mi.nxy2 = 4;
  mi.ninner = 8;
  mi.nx1 = mi.ny1 = mi.nz1 = 3;
  CONTRL.iuses = two_sets ? 2 : 1;
  CONTRL.nsta = 3;
  mi.nparv = 8 * CONTRL.iuses;
  int n = 0;
  for (int p = 1; p <= mi.nparv; ++p) {
    mi.ipnode(p) = ++n;
    mi.ndpar(n) = p;
  }
  mi.nparvi = n;
  mi.npar = mi.nparv + CONTRL.nsta * CONTRL.iuses;
  mi.npari = n;
  // The P leg of an S-P reading is traced by a straight arc search to stations inside.
  CONTRL.ndip = 1;
  CONTRL.scale1 = 5.0f;
  CONTRL.scale2 = 1.0f;
  for (int s = 1; s <= 3; ++s) {
    OBSERV.stxyz(1, s) = 14.0f + s;
    OBSERV.stxyz(2, s) = OBSERV.stxyz(3, s) = 15.0f;
  }
}

// Station terms inverted; station 2 held fixed.
void station_terms() {
  MODINV_t& mi = MODINV;
  CONTRL.invdel = 1;
  OBSERV.nfixst(2) = 1;
  int n = mi.nparvi;
  for (int p = mi.nparv + 1; p <= mi.npar; ++p) {
    int s = p - mi.nparv;
    if (s > CONTRL.nsta) s -= CONTRL.nsta;
    if (OBSERV.nfixst(s) != 1) {
      mi.ipnode(p) = ++n;
      mi.ndpar(n) = p;
    }
  }
  mi.npari = n;
}

float uniform(float, float, float) { return 5.0f; }
float varying(float x, float y, float z) { return 4.0f + 0.02f * x + 0.03f * y + 0.05f * z; }

// Reading no of event ne: a straight stored ray of npt points from a to b, at station sta.
void straight_ray(int ne, int no, const float a[3], const float b[3], int npt, int sta) {
  for (int j = 1; j <= npt; ++j)
    for (int c = 1; c <= 3; ++c)
      RPATH.raypt(c, j, no) = float(a[c - 1] + double(b[c - 1] - a[c - 1]) * (j - 1) / (npt - 1));
  RPATH.nraypt(no) = npt;
  OBSERV.iobsta(no, ne) = sta;
  EVENTS.kobs(ne) = no > EVENTS.kobs(ne) ? no : EVENTS.kobs(ne);
}

float dtm(int j, int no) { return MODINV.dtm.at(long(no - 1) * MODINV.npari + j); }

// Travel time along the straight segment a-b by a fine midpoint rule, in double.
double fine_time(const float a[3], const float b[3]) {
  const int n = 20000;
  double t = 0;
  const double L = std::sqrt(std::pow(b[0] - a[0], 2) + std::pow(b[1] - a[1], 2) + std::pow(b[2] - a[2], 2));
  for (int k = 0; k < n; ++k) {
    const double f = (k + 0.5) / n;
    float v;
    VEL3(0, float(a[0] + f * (b[0] - a[0])), float(a[1] + f * (b[1] - a[1])), float(a[2] + f * (b[2] - a[2])), v);
    t += L / n / v;
  }
  return t;
}

// Uniform model: origin-time derivative 1, spatial derivatives minus the slowness times the
// unit vector toward the station; residual is observed minus origin, time and delay; the
// location mode leaves dtm and hit alone; a blast has no spatial derivatives.
TEST(Derivatives, HypocentreDerivativesAndResidualInAUniformModel) {
  reset();
  grid(uniform);
  station_terms();
  CONTRL.neqs = 1;
  CONTRL.nbls = 1;
  CONTRL.stepint = 1.0f;
  const float a[3] = {5, 6, 7}, b[3] = {25, 21, 19};
  const double L = std::sqrt(400.0 + 225 + 144);
  for (int ne : {1, 2}) {
    straight_ray(ne, 1, a, b, 6, 1);
    EVENTS.evsec(ne) = 3.0f;
    OBSERV.tobs(1, ne) = 9.5f;
    OBSERV.pdl(1) = 0.25f;
    const float tt = float(L / 5.0);
    TTMDER(ne, 1, 0, tt);
    EXPECT_FLOAT_EQ(HYPINV.res(1), float(9.5 - 3.0 - tt - 0.25));
    EXPECT_EQ(HYPINV.dthyp(1, 1), 1.0f);
    for (int k = 0; k < 3; ++k)
      EXPECT_NEAR(HYPINV.dthyp(1, 2 + k), ne == 1 ? -(b[k] - a[k]) / L / 5.0 : 0.0, 1e-7) << ne << " " << k;
  }
  for (int p = 1; p <= MAXPAR; ++p) ASSERT_EQ(MODINV.hit(p), 0.0f);
  for (long j = 1; j <= 100; ++j) ASSERT_EQ(MODINV.dtm.at(j), 0.0f);
  // A first segment of zero length: no spatial derivatives rather than a division by zero.
  RPATH.raypt(1, 2, 1) = a[0];
  RPATH.raypt(2, 2, 1) = a[1];
  RPATH.raypt(3, 2, 1) = a[2];
  TTMDER(1, 1, 0, 1.0f);
  for (int k = 2; k <= 4; ++k) EXPECT_EQ(HYPINV.dthyp(1, k), 0.0f);
}

// Model derivatives of a P reading against central differences of the travel time along
// the same ray, node by node; the station term is set to 1. The ray stays in the middle of
// the interior cell, where no corner weight falls below the 0.05 threshold.
TEST(Derivatives, ModelDerivativesMatchFiniteDifferences) {
  reset();
  grid(varying);
  station_terms();
  CONTRL.neqs = 1;
  CONTRL.stepint = 0.1f;
  const int ne = 1, no = 2;
  const float a[3] = {13.9f, 14.0f, 16.1f}, b[3] = {16.1f, 15.8f, 13.9f};
  straight_ray(ne, no, a, b, 9, 3);
  TTMDER(ne, no, 1, 1.0f);
  float most = 0;
  for (int j = 1; j <= 8; ++j) most = std::max(most, dtm(j, no));
  ASSERT_GT(most, 0.01f);
  const double eps = 1e-2;
  for (int k = 2; k <= 3; ++k)
    for (int jj = 2; jj <= 3; ++jj)
      for (int i = 2; i <= 3; ++i) {
        const int p = (k - 2) * 4 + (jj - 2) * 2 + (i - 1);
        const float v0 = VMOD3D.vel(i, jj, k);
        VMOD3D.vel(i, jj, k) = float(v0 * (1 + eps));
        const double tp = fine_time(a, b);
        VMOD3D.vel(i, jj, k) = float(v0 * (1 - eps));
        const double tm = fine_time(a, b);
        VMOD3D.vel(i, jj, k) = v0;
        const double fd = -(tp - tm) / (2 * eps);
        EXPECT_NEAR(dtm(p, no), fd, 1e-3 * most) << "node " << i << jj << k;
        EXPECT_GT(MODINV.hit(p), 0.0f);
      }
  // Station 3 is free: its P term is inversion parameter 8 + 2 (station 2 is fixed).
  EXPECT_EQ(dtm(10, no), 1.0f);
  EXPECT_EQ(MODINV.hit(8 + 3), 1.0f);
  // Derivatives of this reading only, in its own column.
  for (int j = 1; j <= MODINV.npari; ++j) EXPECT_EQ(dtm(j, 1), 0.0f);
}

// Parameters touched by one sample on a one-segment ray of zero length at point p.
std::set<int> touched(float x, float y, float z, int ph = 0) {
  reset();
  grid(varying, ph == 1);
  CONTRL.stepint = 1.0f;
  CONTRL.neqs = 1;
  const float a[3] = {x, y, z};
  straight_ray(1, 1, a, a, 2, 1);
  OBSERV.iphs(1, 1) = ph;
  TTMDER(1, 1, 1, 0.0f);
  std::set<int> s;
  for (int p = 1; p <= MAXPAR; ++p)
    if (MODINV.hit(p) != 0.0f) s.insert(p);
  return s;
}

// Corner rules: outer-layer corners never count, weights below 0.05 are skipped, and a
// sample on or beyond the last node plane counts only the interior nodes the lookup used.
TEST(Derivatives, CornerRulesAtTheGridEdge) {
  struct Case {
    float x, y, z;
    std::set<int> expect;
  };
  const Case cases[] = {
      {15, 15, 15, {1, 2, 3, 4, 5, 6, 7, 8}},  // the interior cell: all eight
      {5, 5, 5, {1}},                          // corner cell: only corner 8, node (2,2,2)
      {25, 15, 15, {2, 4, 6, 8}},              // cell touching the last x plane
      {10, 15, 15, {1, 3, 5, 7}},              // exactly on plane x = 10: nothing from x = 20
      {15, 15, 1.5f, {}},                      // interior corners of weight 0.0375: below 0.05
      {30, 15, 15, {}},                        // on the last x plane: its neighbour has weight 0
      {30.8f, 20, 20, {8}},                    // beyond it: node (3,3,3), nothing unrelated
      {20, 20, 30.8f, {8}},                    // beyond the last z plane: the same node
      {20, 30.8f, 30.8f, {}},                  // weight 0.0064 only
  };
  for (const Case& c : cases) EXPECT_EQ(touched(c.x, c.y, c.z), c.expect) << c.x << " " << c.y << " " << c.z;
  // The second set: S-P derivatives go to parameters 9..16.
  EXPECT_EQ(touched(25, 15, 15, 1), (std::set<int>{10, 12, 14, 16}));
}

// An S-P reading: no origin-time derivative, source slowness 1/vs - 1/vp, derivatives
// dl*w/vp on the second set, and the S-P station term.
TEST(Derivatives, SMinusPReading) {
  reset();
  grid(uniform, true);
  station_terms();
  CONTRL.neqs = 1;
  CONTRL.stepint = 1.0f;
  const int ne = 1, no = 1;
  const float a[3] = {15, 15, 15}, b[3] = {16, 15, 15};
  straight_ray(ne, no, a, b, 2, 1);
  OBSERV.iphs(no, ne) = 1;
  TTMDER(ne, no, 1, 0.2f);
  EXPECT_EQ(HYPINV.dthyp(no, 1), 0.0f);
  EXPECT_NEAR(HYPINV.dthyp(no, 2), -(1.75 / 5.0 - 1 / 5.0), 1e-6);
  EXPECT_EQ(OBSERV.iphs(no, ne), 1);
  double sum = 0;
  for (int p = 1; p <= 8; ++p) EXPECT_EQ(dtm(p, no), 0.0f);
  for (int p = 9; p <= 16; ++p) sum += dtm(p, no);
  EXPECT_NEAR(sum, 1.0 / 5.0, 1e-6);  // the weights of the samples sum to 1 over the cell
  // S-P delay of station 1 is model parameter 16 + 3 + 1 (inversion number 16 + 3).
  EXPECT_EQ(dtm(16 + 3, no), 1.0f);
  EXPECT_EQ(MODINV.hit(16 + 3 + 1), 1.0f);
  EXPECT_EQ(MODINV.hit(16 + 1), 0.0f);
}

// Without free velocity parameters the station term is still set; at a fixed station it
// is not; a fixed node is skipped.
TEST(Derivatives, StationTermsAndFixedNodes) {
  reset();
  grid(varying);
  station_terms();
  CONTRL.neqs = 1;
  CONTRL.stepint = 1.0f;
  MODINV.nfix(1) = 1;
  const float a[3] = {5, 5, 5}, b[3] = {6, 6, 6};
  straight_ray(1, 1, a, b, 2, 1);
  straight_ray(1, 2, a, b, 2, 2);
  TTMDER(1, 1, 1, 1.0f);
  TTMDER(1, 2, 1, 1.0f);
  EXPECT_EQ(MODINV.hit(1), 0.0f);  // fixed: no weight sum, no derivative
  EXPECT_EQ(dtm(1, 1), 0.0f);
  EXPECT_EQ(dtm(9, 1), 1.0f);       // station 1
  EXPECT_EQ(MODINV.hit(9), 1.0f);
  EXPECT_EQ(MODINV.hit(10), 0.0f);  // station 2 is fixed
  for (int j = 1; j <= MODINV.npari; ++j) EXPECT_EQ(dtm(j, 2), 0.0f);
  MODINV.nparvi = 0;
  MODINV.dtm.at(long(0) * MODINV.npari + 9) = 0.0f;
  TTMDER(1, 1, 1, 1.0f);
  EXPECT_EQ(dtm(9, 1), 1.0f);
}

// A used corner without a velocity inversion number stops the run with the report.
TEST(Derivatives, CornerOutsideTheInversionStops) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  reset();
  grid(uniform);
  CONTRL.stepint = 1.0f;
  CONTRL.neqs = 1;
  MODINV.ipnode(8) = 0;  // node (3,3,3) not numbered, yet not fixed
  const float a[3] = {25, 25, 25};
  straight_ray(1, 1, a, a, 2, 1);
  EXPECT_THROW(TTMDER(1, 1, 1, 0.0f), RunStop);
  close_all_files();
  const auto lines = dir.lines("output.txt");
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[0],
            " *** Error in TTMDER, accessing gridpoint outside of velocity inversion gridpoints, ini=    0, ijk=    1");
  EXPECT_EQ(lines[2], " ne=    1, no=    1, xp=   25.00, yp=   25.00, zp=   25.00, v=   5.000");
  EXPECT_EQ(lines[3], "                     ip=     3,   jp=     3,   kp=     3,   kpg=     3");
  EXPECT_EQ(lines[4], " in(1)=     8 wv(1)=    0.12500E+00");
  EXPECT_EQ(lines[12], " * * * * STOP * * * * (to avoid writing outside of defined DTM array)");
}

// A step length of zero cannot sample a ray: the forward mode stops with a message instead
// of dividing by it; the location mode does not integrate and goes on.
TEST(Derivatives, NonPositiveStepLengthStops) {
  testing_support::WorkDir dir;
  testing_support::InDir in(dir.path());
  reset();
  grid(uniform);
  CONTRL.stepint = 0.0f;
  CONTRL.neqs = 1;
  const float a[3] = {15, 15, 15}, b[3] = {16, 15, 15};
  straight_ray(1, 1, a, b, 2, 1);
  TTMDER(1, 1, 0, 0.2f);
  EXPECT_THROW(TTMDER(1, 1, 1, 0.2f), RunStop);
  close_all_files();
  EXPECT_EQ(dir.lines("output.txt"),
            std::vector<std::string>{
                " *** Error in TTMDER: step length for integration must be positive, stepint=  0.0000E+00"});
  for (int p = 1; p <= MAXPAR; ++p) ASSERT_EQ(MODINV.hit(p), 0.0f);
}

}  // namespace
