// End-of-run model files "velomod.out" and "results.for_plot".
#include "reporting/final_model.h"

#include "reporting/end_sections.h"
#include "shared/records.h"

using namespace endrun;

namespace {

constexpr const char* NODE_LINE = "(2X, F4.2, I2, F5.2, 1X, I3, F5.2, 10X, 3F7.2)";

// Mean of the interior nodes of layer kk of vel, summed i outer, j inner, in single precision.
float layer_mean(int kk) {
  const VMOD3D_t& m = VMOD3D;
  float sum = 0.0f;
  for (int i = 2; i <= m.nx - 1; ++i)
    for (int j = 2; j <= m.ny - 1; ++j) sum = float(double(sum) + m.vel(i, j, kk));
  return float(double(sum) / (double(m.nx - 2) * (m.ny - 2)));
}

// A Q or Vp/Vs node line: the value, the node's degrees and minutes without letters, x, y, z.
void value_node_line(float v, int i, int j, int k) {
  const VMOD3D_t& m = VMOD3D;
  Hemi lat, lon;
  position(m.xgrid(i), m.ygrid(j), lat, lon);
  write(PLOT_FILE, NODE_LINE, v, lat.deg, lat.min, lon.deg, lon.min, m.xgrid(i), m.ygrid(j), m.zgrid(k));
}

// A velocity node line: decimal degrees (east and north positive), percent change from the
// layer mean, velocity.
void velocity_node_line(int i, int j, int kk, float mean) {
  const VMOD3D_t& m = VMOD3D;
  Hemi lat, lon;
  position(m.xgrid(i), m.ygrid(j), lat, lon);
  const float r60 = float(1.0 / 60.0);
  float along = float(double(lon.deg) + double(lon.min) * r60);
  float alat = float(double(lat.deg) + double(lat.min) * r60);
  if (lon.letter[0] == 'W') along = -along;
  if (lat.letter[0] == 'S') alat = -alat;
  const float change = float(100.0 * (double(m.vel(i, j, kk)) - mean) / mean);
  write(PLOT_FILE, "(1X, F9.4, 1X, F9.4, 1X, F6.2, 2X, F6.2)", along, alat, change, m.vel(i, j, kk));
}

}  // namespace

// The final grid and node values in the model-file layout (every node free), and with
// kout 4 or more the interior nodes for plotting.
void final_model_files() {
  const CONTRL_t& c = CONTRL;
  const VMOD3D_t& m = VMOD3D;
  const bool plot = c.kout >= 4;
  const bool q = c.iuseq != 0;
  open_file(MODEL_FILE);
  if (plot) open_file(PLOT_FILE);
  const Stamp st = now();
  write(MODEL_FILE, R"~((F4.1, 4I3, 7X, "computed", 2X, A11, 1X, A8))~", m.bld, m.nx, m.ny, m.nz, c.iuses, st.date,
        st.time);
  write(MODEL_FILE, "(20F6.1)", range(&m.xgrid(1), m.nx));
  write(MODEL_FILE, "(20F6.1)", range(&m.ygrid(1), m.ny));
  write(MODEL_FILE, "(20F6.1)", range(&m.zgrid(1), m.nz));
  write(MODEL_FILE, "(3I3)", 0, 0, 0);
  for (int s = 1; s <= c.iuses; ++s)
    for (int k = 1; k <= m.nz; ++k) {
      const int kk = (s - 1) * m.nz + k;
      const bool interior_layer = plot && k > 1 && k < m.nz;
      float mean = 0.0f;
      if (interior_layer) {
        mean = layer_mean(kk);
        write(PLOT_FILE, R"~((1X, "LAYER", 1X, I2, 8X, F7.2, "km", 3X, F7.2, 1X, "kmsec-1"))~", k, m.zgrid(k), mean);
        write(PLOT_FILE, R"~((1X, " long., lat., percent velo change, abs. velocity"))~");
      }
      for (int j = 1; j <= m.ny; ++j) {
        if (q)
          write(MODEL_FILE, "(20F7.1)", range(&m.qval(1, j, k), m.nx));
        else
          write(MODEL_FILE, "(20F5.2)", range(&m.vel(1, j, kk), m.nx));
        if (!interior_layer || j == 1 || j == m.ny) continue;
        for (int i = 2; i <= m.nx - 1; ++i) {
          if (q)
            value_node_line(m.qval(i, j, k), i, j, k);
          else
            velocity_node_line(i, j, kk, mean);
        }
      }
    }
  if (c.iuses == 2)
    for (int k = 1; k <= m.nz; ++k)
      for (int j = 1; j <= m.ny; ++j) {
        write(MODEL_FILE, "(20F5.2)", range(&m.vpvs(1, j, k), m.nx));
        if (plot && k > 1 && k < m.nz && j > 1 && j < m.ny)
          for (int i = 2; i <= m.nx - 1; ++i) value_node_line(m.vpvs(i, j, k), i, j, k);
      }
  close_file(MODEL_FILE);
  if (plot) close_file(PLOT_FILE);
}
