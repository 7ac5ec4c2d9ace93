// Working directories of synthetic data for whole runs: a model whose P velocity is
// uniform or grows linearly with depth, stations with P delays, events whose arrival
// times are the closed-form first-arrival times of that model, and the control file.
#pragma once
#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "workdir.h"

namespace synthetic {

// P velocity v0 + g z (z in km, down) and a uniform Vp/Vs.
struct Model {
  double v0 = 6.0;
  double g = 0.0;
  double vpvs = 1.75;
  double v(double z) const { return v0 + g * z; }
  // First-arrival P time between two points: distance over velocity, or with a gradient
  // t = acosh(1 + g^2 R^2 / (2 v1 v2)) / g.
  double time(const double a[3], const double b[3]) const {
    const double r2 = (a[0] - b[0]) * (a[0] - b[0]) + (a[1] - b[1]) * (a[1] - b[1]) + (a[2] - b[2]) * (a[2] - b[2]);
    if (g == 0.0) return std::sqrt(r2) / v0;
    return std::acosh(1.0 + g * g * r2 / (2.0 * v(a[2]) * v(b[2]))) / g;
  }
};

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
  // A position rounded to whole hundredths of a minute, as the files hold it, with its
  // model coordinates.
  void placed(double x, double y, double& plat, double& plon, double& px, double& py) const {
    minutes(x, y, plat, plon);
    plat = std::round(plat * 100) / 100;
    plon = std::round(plon * 100) / 100;
    xy(plat, plon, px, py);
  }
};

inline std::string fmt(const char* f, double a) {
  char b[64];
  std::snprintf(b, sizeof b, f, a);
  return b;
}

// A time in six columns with as many decimals as fit (the point overrides F6.2's two).
inline std::string time6(double t) { return fmt(t < 10 ? "%6.4f" : t < 100 ? "%6.3f" : "%6.2f", t); }

inline void deg_min(double m, int& d, double& mm) {
  d = int(m / 60);
  mm = m - 60.0 * d;
}

// An event-file header at a position in minutes (north, west), with depth, origin seconds
// and magnitude 2.5.
inline std::string event_header(double plat, double plon, double depth, double sec) {
  int latd, lond;
  double latm, lonm;
  deg_min(plat, latd, latm);
  deg_min(plon, lond, lonm);
  char rec[96];
  std::snprintf(rec, sizeof rec, "9906 7 1123 %5.2f%3d %5.2f %3d %5.2f%7.2f%7.2f\n", sec, latd, latm, lond, lonm, depth, 2.5);
  return rec;
}

struct Station {
  std::string name;
  double x, y, z;       // wanted position (z km, down: elevations are negative)
  double delay = 0.0;   // true P delay (s), added to every P time at the station
  bool sp = false;      // also has an S-P reading
};

struct Event {
  double truth[4];          // x, y, z, origin seconds
  double shift[3] = {};     // trial offset of an earthquake's header position
  double ot_shift = 0.0;    // trial offset of its origin seconds
};

// The control file's nine records, with the values the tests vary as members.
struct Control {
  int kout = 0, kout2 = 2, kout3 = 0;
  double wtsht = 1.0;
  double zmin = -5.0;
  double hitct = 1.0, dvpmx = 0.5, dvpvsmx = 0.1;
  int idmp = 0;
  double vpdamp = 10, vpvsdmp = 10, stadamp = 10, stepint = 0.5;
  int ires = 0, i3d = 2, nitmax = 0;
  double snrmct = 0.0001;
  int nit1d = 0;
  double rmsterm = 0.001;
  int nfixit = 0;
  int iusep = 1, iuses = 0, invdel = 0;
  std::string text(int neqs, int nsht, int nbls) const {
    std::ostringstream c;
    c << neqs << ' ' << nsht << ' ' << nbls << ' ' << wtsht << ' ' << kout << ' ' << kout2 << ' ' << kout3 << '\n'
      << "20 1.0 0.001 0.0 " << zmin << " 5.0 0.05 0.5\n"
      << hitct << ' ' << dvpmx << ' ' << dvpvsmx << ' ' << idmp << ' ' << vpdamp << ' ' << vpvsdmp << ' ' << stadamp
      << ' ' << stepint << '\n'
      << ires << ' ' << i3d << ' ' << nitmax << ' ' << snrmct << ' ' << nit1d << ' ' << rmsterm << ' ' << nfixit << '\n'
      << "50 200 3 5 6\n"
      << "9 0 1 1\n"
      << "1.3 0.0005 20 20\n"
      << iusep << ' ' << iuses << ' ' << invdel << '\n'
      << "0 0 0\n";
    return c.str();
  }
};

// Grid axes of the model file; fix_interior lists every interior node as fixed.
struct Grid {
  std::vector<double> x, y, z;
  bool fix_interior = false;
};

class RunFiles {
 public:
  RunFiles(const Model& truth, const Model& start, const Grid& grid) : md_(truth), start_(start), grid_(grid) {}

  // Stations at positions whole in hundredths of a minute, with their exact model positions.
  void stations(const std::vector<Station>& st) {
    stns_.clear();
    sta_.clear();
    for (const auto& s : st) {
      double plat, plon;
      Station t = s;
      f_.placed(s.x, s.y, plat, plon, t.x, t.y);
      t.z = std::round(-s.z * 1000) / -1000.0;
      int latd, lond;
      double latm, lonm;
      deg_min(plat, latd, latm);
      deg_min(plon, lond, lonm);
      char rec[64];
      std::snprintf(rec, sizeof rec, "  %-4s%2d %5.2f%4d %5.2f%5d%5.2f%5.2f 0", s.name.c_str(), latd, latm, lond, lonm,
                    int(std::lround(-t.z * 1000)), 0.0, 0.0);
      stns_ += std::string(rec) + "\n";
      sta_.push_back(t);
    }
  }
  const std::vector<Station>& placed_stations() const { return sta_; }

  // Earthquakes at their trial positions; blasts and shots at positions whole in hundredths
  // of a minute, whose model positions are then known exactly.
  void write(const testing_support::WorkDir& dir, const Control& c, const std::vector<Event>& quakes,
             const std::vector<Event>& blasts, const std::vector<Event>& shots) {
    std::string eqks, blas, shot;
    for (const auto& q : quakes) {
      const double pos[3] = {q.truth[0] + q.shift[0], q.truth[1] + q.shift[1], q.truth[2] + q.shift[2]};
      double plat, plon;
      f_.minutes(pos[0], pos[1], plat, plon);
      const double sec = q.truth[3] + q.ot_shift;
      eqks += event_header(plat, plon, pos[2], sec) + readings(q.truth, sec);
    }
    auto known = [&](const Event& e, std::string& out) {
      double plat, plon, t[4] = {0, 0, e.truth[2], e.truth[3]};
      f_.placed(e.truth[0], e.truth[1], plat, plon, t[0], t[1]);
      known_xy_.push_back({t[0], t[1]});
      out += event_header(plat, plon, e.truth[2], e.truth[3] + e.ot_shift) + readings(t, e.truth[3] + e.ot_shift);
    };
    for (const auto& b : blasts) known(b, blas);
    for (const auto& s : shots) known(s, shot);
    dir.put("CNTL", c.text(int(quakes.size()), int(shots.size()), int(blasts.size())));
    dir.put("stns", "40 20.0 120 30.0 0.0 0\n" + std::to_string(sta_.size()) + "\n" + stns_);
    dir.put("MOD", model());
    if (!quakes.empty()) dir.put("EQKS", eqks);
    if (!blasts.empty()) dir.put("BLAS", blas);
    if (!shots.empty()) dir.put("SHOT", shot);
  }

  // The starting model on the grid, with the interior fixed when asked.
  std::string model() const {
    std::ostringstream m;
    const int nx = int(grid_.x.size()), ny = int(grid_.y.size()), nz = int(grid_.z.size());
    m << " 1.0" << fmt("%3.0f", nx) << fmt("%3.0f", ny) << fmt("%3.0f", nz) << "\n";
    for (const auto* axis : {&grid_.x, &grid_.y, &grid_.z}) {
      for (std::size_t i = 0; i < axis->size(); ++i) m << (i ? " " : "") << (*axis)[i];
      m << "\n";
    }
    if (grid_.fix_interior)
      for (int k = 2; k < nz; ++k)
        for (int j = 2; j < ny; ++j)
          for (int i = 2; i < nx; ++i) m << fmt("%3.0f", i) << fmt("%3.0f", j) << fmt("%3.0f", k) << "\n";
    m << "  0  0  0\n";
    for (int k = 0; k < nz; ++k)
      for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) m << (i ? " " : "") << fmt("%.4f", start_.v(grid_.z[k]));
        m << "\n";
      }
    for (int k = 0; k < nz; ++k)
      for (int j = 0; j < ny; ++j) {
        for (int i = 0; i < nx; ++i) m << (i ? " " : "") << fmt("%.3f", start_.vpvs);
        m << "\n";
      }
    return m.str();
  }

  std::vector<std::pair<double, double>> known_xy_;  // model positions of blasts and shots, in order

 private:
  // P times are read as travel times from the header's origin seconds; S-P times as they are.
  std::string readings(const double truth[4], double header_sec) const {
    std::string out;
    int n = 0;
    const double header_sec2 = std::round(header_sec * 100) / 100;
    auto group = [&](const std::string& g) {
      out += g;
      if (++n % 6 == 0) out += "\n";
    };
    for (const auto& s : sta_) {
      const double p[3] = {s.x, s.y, s.z};
      const double tp = md_.time(truth, p);
      group(s.name + " P 0" + time6(tp + s.delay + truth[3] - header_sec2));
      if (s.sp) group(s.name + " S 0" + time6((md_.vpvs - 1) * tp));
    }
    if (n % 6) out += "\n";
    return out + "0   \n";
  }

  Model md_, start_;
  Grid grid_;
  Frame f_;
  std::vector<Station> sta_;
  std::string stns_;
};

}  // namespace synthetic
