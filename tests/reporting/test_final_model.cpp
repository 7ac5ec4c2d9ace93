// Final model files: "velomod.out" read back as the model file, the layout of its records,
// and the layer means, percent changes and positions of "results.for_plot".
#include <string>
#include <vector>

#include "driver/input.h"
#include "report_fixture.h"
#include "reporting/final_model.h"

namespace {

using Lines = std::vector<std::string>;

class FinalModelFiles : public ReportTest {
 protected:
  // Grid with nodes at x = x0, x0+1, ...; y = 0, 1, ...; z = 0, 5, 10, ...; value f(i, j, k).
  template <class F>
  void grid(int nx, int ny, int nz, float x0, F f) {
    VMOD3D_t& m = VMOD3D;
    m.bld = 1.0f;
    m.nx = nx;
    m.ny = ny;
    m.nz = nz;
    for (int i = 1; i <= nx; ++i) m.xgrid(i) = x0 + float(i - 1);
    for (int j = 1; j <= ny; ++j) m.ygrid(j) = float(j - 1);
    for (int k = 1; k <= nz; ++k) m.zgrid(k) = 5.0f * float(k - 1);
    for (int k = 1; k <= nz; ++k)
      for (int j = 1; j <= ny; ++j)
        for (int i = 1; i <= nx; ++i) m.vel(i, j, k) = f(i, j, k);
  }
};

// A P-only run: the model file reads back with the same grid and node values; rows of 25
// values take two lines, as do the 25 x positions.
TEST_F(FinalModelFiles, ModelFileReadsBackAsTheModel) {
  grid(25, 4, 3, -12.0f, [](int i, int j, int k) { return float((300 + 7 * i + 13 * j + 50 * k) / 100.0); });
  CONTRL.iuses = 1;
  CONTRL.kout = 3;
  final_model_files();
  close_all_files();
  EXPECT_FALSE(wd.exists("results.for_plot"));
  const Lines l = masked("velomod.out");
  ASSERT_EQ(l.size(), 1u + 2 + 1 + 1 + 1 + 3 * 4 * 2);
  EXPECT_EQ(l[0], " 1.0 25  4  3  1       computed  DATE TIME");
  EXPECT_EQ(l[1].substr(0, 18), " -12.0 -11.0 -10.0");
  EXPECT_EQ(l[2], "   8.0   9.0  10.0  11.0  12.0");
  EXPECT_EQ(l[3], "   0.0   1.0   2.0   3.0");
  EXPECT_EQ(l[4], "   0.0   5.0  10.0");
  EXPECT_EQ(l[5], "  0  0  0");
  EXPECT_EQ(l[6].substr(0, 15), " 3.70 3.77 3.84");
  EXPECT_EQ(l[7], " 5.10 5.17 5.24 5.31 5.38");

  const VMOD3D_t before = VMOD3D;
  wd.put("MOD", wd.get("velomod.out"));
  VMOD3D = VMOD3D_t{};
  open_file("output.txt");
  INPUT3();
  const VMOD3D_t& m = VMOD3D;
  EXPECT_EQ(m.bld, before.bld);
  ASSERT_EQ(m.nx, 25);
  ASSERT_EQ(m.ny, 4);
  ASSERT_EQ(m.nz, 3);
  for (int i = 1; i <= 25; ++i) EXPECT_EQ(m.xgrid(i), before.xgrid(i));
  for (int j = 1; j <= 4; ++j) EXPECT_EQ(m.ygrid(j), before.ygrid(j));
  for (int k = 1; k <= 3; ++k) EXPECT_EQ(m.zgrid(k), before.zgrid(k));
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 25; ++i) EXPECT_EQ(m.vel(i, j, k), before.vel(i, j, k)) << i << " " << j << " " << k;
  EXPECT_EQ(MODINV.inf, 0);
}

// 6 x 6 interior layer: 15 nodes at 4.00 and one at 4.40 give the mean 4.03 and changes of
// -0.62 and 9.32; the second set has its own mean; Vp/Vs nodes without signs or letters.
TEST_F(FinalModelFiles, PlotFileLayerMeansChangesAndPositions) {
  grid(6, 6, 3, 0.0f, [](int i, int j, int k) { return k == 2 && i == 3 && j == 2 ? 4.40f : 4.00f; });
  VMOD3D_t& m = VMOD3D;
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 6; ++j)
      for (int i = 1; i <= 6; ++i) {
        m.vel(i, j, 3 + k) = 2.0f;
        m.vpvs(i, j, k) = 1.75f;
      }
  CONTRL.iuses = 2;
  CONTRL.kout = 4;
  final_model_files();
  const Lines p = lines("results.for_plot");
  ASSERT_EQ(p.size(), 2u * 18 + 16);
  EXPECT_EQ(p[0], " LAYER  2           5.00km      4.03 kmsec-1");
  EXPECT_EQ(p[1], "  long., lat., percent velo change, abs. velocity");
  // Node x = 1, y = 1 lies west and north: negative longitude, positive latitude.
  EXPECT_EQ(p[2], "   -0.0167    0.0167  -0.62    4.00");
  EXPECT_EQ(p[3], "   -0.0333    0.0167   9.32    4.40");
  EXPECT_EQ(p[18], " LAYER  2           5.00km      2.00 kmsec-1");
  EXPECT_EQ(p[20], "   -0.0167    0.0167   0.00    2.00");
  EXPECT_EQ(p[36], "  1.75 0 1.00   0 1.00             1.00   1.00   5.00");
  EXPECT_EQ(p[51], "  1.75 0 4.00   0 4.00             4.00   4.00   5.00");
  // P rows, then the S velocity rows, then the Vp/Vs rows.
  const Lines v = lines("velomod.out");
  ASSERT_EQ(v.size(), 5u + 3 * 18);
  EXPECT_EQ(v[5 + 7], " 4.00 4.00 4.40 4.00 4.00 4.00");
  EXPECT_EQ(v[5 + 18], " 2.00 2.00 2.00 2.00 2.00 2.00");
  EXPECT_EQ(v[5 + 36], " 1.75 1.75 1.75 1.75 1.75 1.75");
}

// Q run: "velomod.out" holds the Q rows only; the plot file shows Q with degrees and minutes,
// asterisks for Q of 10 or more, and layer lines with the mean P velocity.
TEST_F(FinalModelFiles, QRun) {
  grid(4, 4, 3, 0.0f, [](int, int, int) { return 6.0f; });
  for (int k = 1; k <= 3; ++k)
    for (int j = 1; j <= 4; ++j)
      for (int i = 1; i <= 4; ++i) VMOD3D.qval(i, j, k) = i == 2 ? 12.5f : 0.5f;
  CONTRL.iuses = 1;
  CONTRL.iuseq = 1;
  CONTRL.kout = 4;
  final_model_files();
  const Lines v = lines("velomod.out");
  ASSERT_EQ(v.size(), 5u + 12);
  EXPECT_EQ(v[5], "    0.5   12.5    0.5    0.5");
  const Lines p = lines("results.for_plot");
  ASSERT_EQ(p.size(), 6u);
  EXPECT_EQ(p[0], " LAYER  2           5.00km      6.00 kmsec-1");
  EXPECT_EQ(p[2], "  **** 0 1.00   0 1.00             1.00   1.00   5.00");
  EXPECT_EQ(p[3], "  0.50 0 1.00   0 2.00             2.00   1.00   5.00");
}

}  // namespace
