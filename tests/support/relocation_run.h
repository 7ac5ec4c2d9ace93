// Working directories for location runs of the built programs: stations, a model that is
// uniform or linear in depth, and events whose readings are closed-form times from known
// hypocentres; and the result lines the runs print.
#pragma once
#include <cmath>
#include <cstdio>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include "../inversion/relocation_fixture.h"
#include "synthetic_run.h"
#include "workdir.h"

namespace reloc_run {

using reloc_test::Model;

using synthetic::deg_min;
using synthetic::event_header;
using synthetic::fmt;
using synthetic::Frame;
using synthetic::time6;

struct Sta {
  std::string name;
  double x, y, z;
};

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
    auto list = reloc_test::stations();
    list.insert(list.end(), extra_stations.begin(), extra_stations.end());
    for (const auto& s : list) {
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
    return event_header(plat, plon, pos[2], sec) + readings(truth, sp, sec);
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
    for (const auto& b : blasts) blas += known(b, sp, blast_xy_);
    std::string shot;
    for (const auto& b : shots) shot += known(b, sp, shot_xy_);
    char rec1[64];
    std::snprintf(rec1, sizeof rec1, "%d %d %d 1.0 0 2 %d\n", int(quakes.size()), int(shots.size()),
                  int(blasts.size()), kout3);
    dir.put("CNTL", std::string(rec1) +
                        "20 1.0 0.001 0.0 -5.0 5.0 0.05 0.5\n"
                        "5 0.5 0.1 0 10 10 10 0.5\n"
                        "0 " + std::to_string(i3d) + " 0 0.0001 0 0.001 0\n"
                        "50 200 3 5 6\n"
                        "9 0 1 1\n"
                        "1.3 0.0005 20 20\n"
                        "1 1 0\n"
                        "0 0 0\n");
    dir.put("stns", "40 20.0 120 30.0 0.0 0\n" + std::to_string(sta_.size()) + "\n" + stns_);
    dir.put("MOD", model());
    dir.put("EQKS", eqks);
    if (!blasts.empty()) dir.put("BLAS", blas);
    if (!shots.empty()) dir.put("SHOT", shot);
  }

  // An event whose hypocentre and origin time are given: its position whole in hundredths
  // of a minute, so that its model position (kept in xy) is known exactly.
  std::string known(const Quake& b, int sp, std::vector<std::pair<double, double>>& xy) const {
    double plat, plon;
    f_.minutes(b.truth[0], b.truth[1], plat, plon);
    plat = std::round(plat * 100) / 100;
    plon = std::round(plon * 100) / 100;
    double t[4] = {0, 0, b.truth[2], b.truth[3]};
    f_.xy(plat, plon, t[0], t[1]);
    xy.push_back({t[0], t[1]});
    return event_header(plat, plon, b.truth[2], b.truth[3] + b.ot_shift) + readings(t, sp, b.truth[3] + b.ot_shift);
  }

  int i3d = 2;               // ray tracing of the run
  std::vector<reloc_test::Station> extra_stations;  // after the twelve of the network
  std::vector<Quake> shots;  // written to "SHOT" (hypocentre and origin time known)
  std::vector<std::pair<double, double>> shot_xy_;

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
inline std::vector<Located> results(const testing_support::WorkDir& dir) {
  std::vector<Located> r;
  const std::regex line(R"( event +(\d+);nit= *\d+;wtd rms res=[ \d.]{6};ot,x,y,z =(.{6})(.{8})(.{8})(.{7}); St\.Er\..*)");
  for (const auto& l : dir.lines("output.txt")) {
    std::smatch m;
    if (std::regex_match(l, m, line))
      r.push_back({std::stoi(m[1]), std::stod(m[2]), std::stod(m[3]), std::stod(m[4]), std::stod(m[5])});
  }
  return r;
}

}  // namespace reloc_run
