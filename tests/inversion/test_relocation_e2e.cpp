// Location-only runs of the built programs: arrival times computed in closed form from
// known hypocentres, trial locations moved by a few kilometres, relocate to the known
// hypocentres; blasts recover their origin times and stay put; both programs write the
// same files.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../support/workdir.h"
#include "relocation_fixture.h"

namespace {

using reloc_test::Model;

// The coordinate frame of an origin at 40 deg 20.00 min N, 120 deg 30.00 min W, unrotated,
// computed as the program does.
struct Frame {
  double olat = 2420.0, olon = 7230.0, kmlat, kmlon;
  Frame() {
    const double d2r = 0.017453292, ell = 0.99330647;
    const double lat1 = std::atan(ell * std::tan(olat * d2r / 60)), lat2 = std::atan(ell * std::tan((olat + 1) * d2r / 60));
    const double r = double(6378.163f) * (1 - double(0.0033527794f) * std::sin(lat1) * std::sin(lat1));
    kmlat = float(r * (lat2 - lat1));
    const double lonkm = r * std::acos(1 - std::cos(lat1) * std::cos(lat1) * (1 - std::cos(d2r / 60)));
    kmlon = float(lonkm / std::cos(lat1));
  }
  // x, y (km) of a position in minutes north and west.
  void xy(double plat, double plon, double& x, double& y) const {
    const double g = std::atan(0.99330647 * std::tan((plat + olat) * 0.017453292 / 120));
    x = (plon - olon) * kmlon * std::cos(g);
    y = (plat - olat) * kmlat;
  }
  // Minutes (north, west) of x, y.
  void minutes(double x, double y, double& plat, double& plon) const {
    plat = olat + y / kmlat;
    const double g = std::atan(0.99330647 * std::tan((plat + olat) * 0.017453292 / 120));
    plon = olon + x / (kmlon * std::cos(g));
  }
};

struct Sta {
  std::string name;
  double x, y, z;
};

std::string fmt(const char* f, double a) {
  char b[64];
  std::snprintf(b, sizeof b, f, a);
  return b;
}

// A time in six columns with as many decimals as fit (the point overrides F6.2's two).
std::string time6(double t) { return fmt(t < 10 ? "%6.4f" : t < 100 ? "%6.3f" : "%6.2f", t); }

// Degrees and minutes of a position in minutes, as the station and header layouts hold them.
void deg_min(double m, int& d, double& mm) {
  d = int(m / 60);
  mm = m - 60.0 * d;
}

struct Quake {
  double truth[4];  // x, y, z, origin seconds
  double shift[3];  // trial offset in x, y, z (blasts: none)
  double ot_shift;
};

class RunFiles {
 public:
  explicit RunFiles(const Model& md) : md_(md) {}

  // Stations rounded to whole hundredths of a minute, with their exact model positions.
  void stations() {
    for (const auto& s : reloc_test::stations()) {
      double plat, plon;
      f_.minutes(s.x, s.y, plat, plon);
      plat = std::round(plat * 100) / 100;
      plon = std::round(plon * 100) / 100;
      Sta t{s.name, 0, 0, std::round(-s.z * 1000) / -1000.0};
      f_.xy(plat, plon, t.x, t.y);
      int latd, lond;
      double latm, lonm;
      deg_min(plat, latd, latm);
      deg_min(plon, lond, lonm);
      char rec[64];
      std::snprintf(rec, sizeof rec, "  %-4s%2d %5.2f%4d %5.2f%5d%5.2f%5.2f 0", s.name, latd, latm, lond, lonm,
                    int(std::lround(-t.z * 1000)), 0.0, 0.0);
      stns_ += std::string(rec) + "\n";
      sta_.push_back(t);
    }
  }

  // An event header at a position in minutes, then its readings (every sp-th one S-P).
  std::string event(const double pos[3], double sec, const double truth[4], int sp) const {
    double plat, plon;
    f_.minutes(pos[0], pos[1], plat, plon);
    return header(plat, plon, pos[2], sec) + readings(truth, sp, sec);
  }
  std::string header(double plat, double plon, double depth, double sec) const {
    int latd, lond;
    double latm, lonm;
    deg_min(plat, latd, latm);
    deg_min(plon, lond, lonm);
    char rec[96];
    std::snprintf(rec, sizeof rec, "9906 7 1123 %5.2f%3d %5.2f %3d %5.2f%7.2f%7.2f\n", sec, latd, latm, lond, lonm, depth,
                  2.5);
    return rec;
  }
  // P times are read as travel times from the header's origin seconds.
  std::string readings(const double truth[4], int sp, double header_sec) const {
    std::string out;
    int n = 0;
    for (std::size_t s = 0; s < sta_.size(); ++s) {
      const double p[3] = {sta_[s].x, sta_[s].y, sta_[s].z};
      const double tp = md_.time(truth, p);
      const bool is_sp = sp > 0 && (s + 1) % sp == 0;
      const double header_sec2 = std::round(header_sec * 100) / 100;
      out += sta_[s].name + (is_sp ? " S 0" : " P 0") +
             time6(is_sp ? (reloc_test::VPVS - 1) * tp : tp + truth[3] - header_sec2);
      if (++n % 6 == 0) out += "\n";
    }
    if (n % 6) out += "\n";
    return out + "0   \n";
  }

  // Earthquakes at their trial positions; blasts at positions whole in hundredths of a
  // minute, whose model positions are then known exactly.
  void write(testing_support::WorkDir& dir, const std::vector<Quake>& quakes, const std::vector<Quake>& blasts,
             int sp, int kout3 = 0) {
    stations();
    std::string eqks, blas;
    for (const auto& q : quakes) {
      const double pos[3] = {q.truth[0] + q.shift[0], q.truth[1] + q.shift[1], q.truth[2] + q.shift[2]};
      // Header seconds in F5.2: the trial origin time moves by ot_shift.
      eqks += event(pos, q.truth[3] + q.ot_shift, q.truth, sp);
    }
    for (const auto& b : blasts) {
      double plat, plon;
      f_.minutes(b.truth[0], b.truth[1], plat, plon);
      plat = std::round(plat * 100) / 100;
      plon = std::round(plon * 100) / 100;
      double t[4] = {0, 0, b.truth[2], b.truth[3]};
      f_.xy(plat, plon, t[0], t[1]);
      blast_xy_.push_back({t[0], t[1]});
      blas += header(plat, plon, b.truth[2], b.truth[3] + b.ot_shift) + readings(t, sp, b.truth[3] + b.ot_shift);
    }
    char rec1[64];
    std::snprintf(rec1, sizeof rec1, "%d 0 %d 1.0 0 2 %d\n", int(quakes.size()), int(blasts.size()), kout3);
    dir.put("CNTL", std::string(rec1) +
                        "20 1.0 0.001 0.0 -5.0 5.0 0.05 0.5\n"
                        "5 0.5 0.1 0 10 10 10 0.5\n"
                        "0 2 0 0.0001 0 0.001 0\n"
                        "50 200 3 5 6\n"
                        "9 0 1 1\n"
                        "1.3 0.0005 20 20\n"
                        "1 1 0\n"
                        "0 0 0\n");
    dir.put("stns", "40 20.0 120 30.0 0.0 0\n" + std::to_string(sta_.size()) + "\n" + stns_);
    dir.put("MOD", model());
    dir.put("EQKS", eqks);
    if (!blasts.empty()) dir.put("BLAS", blas);
  }

  std::string model() const {
    std::ostringstream m;
    m << " 1.0 17 17 13\n";
    for (int i = 0; i < 17; ++i) m << (i ? " " : "") << -80 + 10 * i;
    m << "\n";
    for (int i = 0; i < 17; ++i) m << (i ? " " : "") << -80 + 10 * i;
    m << "\n";
    for (int k = 0; k < 13; ++k) m << (k ? " " : "") << -10 + 5 * k;
    m << "\n  0  0  0\n";
    for (int k = 0; k < 13; ++k)
      for (int j = 0; j < 17; ++j) {
        for (int i = 0; i < 17; ++i) m << (i ? " " : "") << fmt("%.4f", md_.v(-10 + 5 * k));
        m << "\n";
      }
    for (int k = 0; k < 13; ++k)
      for (int j = 0; j < 17; ++j) {
        for (int i = 0; i < 17; ++i) m << (i ? " " : "") << "1.75";
        m << "\n";
      }
    return m.str();
  }

  std::vector<std::pair<double, double>> blast_xy_;

 private:
  Model md_;
  Frame f_;
  std::vector<Sta> sta_;
  std::string stns_;
};

struct Located {
  int ne;
  double sec, x, y, z;
};

// The result lines of "output.txt", in order.
std::vector<Located> results(const testing_support::WorkDir& dir) {
  std::vector<Located> r;
  const std::regex line(R"( event +(\d+);nit= *\d+;wtd rms res=[ \d.]{6};ot,x,y,z =(.{6})(.{8})(.{8})(.{7}); St\.Er\..*)");
  for (const auto& l : dir.lines("output.txt")) {
    std::smatch m;
    if (std::regex_match(l, m, line))
      r.push_back({std::stoi(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])});
  }
  return r;
}

// Every line but the time stamps.
std::string unstamped(const std::string& text) {
  std::istringstream s(text);
  std::string out;
  for (std::string l; std::getline(s, l);)
    if (l.rfind(" Computation began at", 0) != 0 && l.rfind("time: ", 0) != 0) out += l + "\n";
  return out;
}

struct E2E {
  const char* what;
  Model model;
  int sp;
  double tol;
};

// Cases print as their names in test listings.
void PrintTo(const E2E& c, std::ostream* os) { *os << c.what; }

class RelocationRun : public ::testing::TestWithParam<E2E> {};

TEST_P(RelocationRun, EventsReturnToTheirHypocentres) {
  const E2E c = GetParam();
  const std::vector<Quake> quakes = {{{3.0, -4.0, 12.0, 5.0}, {3.5, 3.0, -4.0}, -1.0},
                                     {{-12.0, 9.0, 21.0, 30.5}, {3.0, -3.0, -4.0}, 1.0},
                                     {{20.0, 15.0, 6.0, 45.25}, {-2.5, -2.0, 3.0}, 0.5}};
  const std::vector<Quake> blasts = {{{-6.0, -10.0, 0.0, 12.0}, {0, 0, 0}, 1.5}};
  std::string first;
  for (const char* exe : {QV_EXE, QV_EXE_B}) {
    testing_support::WorkDir dir;
    RunFiles run(c.model);
    run.write(dir, quakes, blasts, c.sp);
    ASSERT_EQ(dir.run(exe), 0) << dir.get(".stderr");
    const auto r = results(dir);
    ASSERT_EQ(r.size(), quakes.size() + blasts.size()) << dir.get("output.txt");
    for (std::size_t i = 0; i < quakes.size(); ++i) {
      const double* t = quakes[i].truth;
      EXPECT_EQ(r[i].ne, int(i + 1));
      const double miss = std::sqrt(std::pow(r[i].x - t[0], 2) + std::pow(r[i].y - t[1], 2) + std::pow(r[i].z - t[2], 2));
      EXPECT_LT(miss, c.tol) << c.what << " earthquake " << i + 1 << ": " << r[i].x << " " << r[i].y << " " << r[i].z;
      EXPECT_NEAR(r[i].sec, t[3], c.tol / 5) << c.what << " earthquake " << i + 1;
    }
    const Located& b = r.back();
    EXPECT_NEAR(b.x, run.blast_xy_[0].first, 0.006);
    EXPECT_NEAR(b.y, run.blast_xy_[0].second, 0.006);
    EXPECT_EQ(b.z, 0.0);
    EXPECT_NEAR(b.sec, 12.0, 0.02) << c.what << " blast";
    const std::string out = unstamped(dir.get("output.txt"));
    if (first.empty())
      first = out;
    else
      EXPECT_EQ(out, first) << "the two programs differ";
  }
}

INSTANTIATE_TEST_SUITE_P(Models, RelocationRun,
                         ::testing::Values(E2E{"uniform", {6.0, 0.0}, 0, 0.05}, E2E{"uniform, S-P", {6.0, 0.0}, 3, 0.05},
                                           E2E{"gradient", {5.0, 0.04}, 0, 0.3},
                                           E2E{"gradient, S-P", {5.0, 0.04}, 3, 0.3}),
                         [](const auto& info) { return reloc_test::test_name(info.param.what); });

// The forward step after location (kout3 1): one "pseudo.txt" line per event with its
// relocated origin seconds, and a ray-path file per event whose point lines run from the
// relocated source to the station.
TEST(RelocationRunFiles, ForwardStepWritesEventLinesAndRayPaths) {
  const std::vector<Quake> quakes = {{{3.0, -4.0, 12.0, 5.0}, {3.5, 3.0, -4.0}, -1.0}};
  const std::vector<Quake> blasts = {{{-6.0, -10.0, 0.0, 12.0}, {0, 0, 0}, 1.5}};
  testing_support::WorkDir dir;
  RunFiles run(Model{6.0, 0.0});
  run.write(dir, quakes, blasts, 3, 1);
  ASSERT_EQ(dir.run(QV_EXE), 0) << dir.get(".stderr");
  const auto pseudo = dir.lines("pseudo.txt");
  ASSERT_EQ(pseudo.size(), 2u) << dir.get("pseudo.txt");
  EXPECT_TRUE(std::regex_match(pseudo[0], std::regex(R"( \*\*   1 9906 7 1123  5\.00 40n19\.\d\d 120w 34\.\d\d)")))
      << pseudo[0];
  EXPECT_TRUE(std::regex_match(pseudo[1], std::regex(R"( \*\*   2 9906 7 1123 12\.00 40n\d\d\.\d\d 120w \d\d\.\d\d)")))
      << pseudo[1];
  for (const char* f : {"ev001.rp", "ev002.rp"}) {
    ASSERT_TRUE(dir.exists(f)) << f;
    const auto l = dir.lines(f);
    ASSERT_GT(l.size(), 3u + 12 * 5);
    EXPECT_EQ(l[0].substr(0, 15), "RAYPATH POINTS:");
    EXPECT_EQ(l[3].substr(0, 17), std::string(" ev=   ") + f[4] + " obs=   1");
    // Reading 3 is S-P: listed with "S" and the ray of its P leg.
    int sp_lines = 0;
    for (const auto& x : l)
      if (x.rfind("ST03S", 0) == 0) ++sp_lines;
    EXPECT_EQ(sp_lines, 1);
  }
  // The first point of event 1's first ray is its relocated hypocentre (z, x, y, -z).
  const auto l = dir.lines("ev001.rp");
  const double z = std::stod(l[6].substr(37, 10)), x = std::stod(l[6].substr(47, 10)), y = std::stod(l[6].substr(57, 10));
  EXPECT_NEAR(x, 3.0, 0.05);
  EXPECT_NEAR(y, -4.0, 0.05);
  EXPECT_NEAR(z, 12.0, 0.05);
}

}  // namespace
