// Position lookup maps of the velocity grid and trilinear interpolation.
#pragma once
#include "shared/records.h"

// Lookup maps: step i along an axis covers i*bld - xof .. + bld and names the node interval.
struct LOCATE_t {
  float xof, yof, zof;
  Table<int, MAXMAP> ixloc;
  Table<int, MAXMAP> iyloc;
  Table<int, MAXMAP> izloc;
};
extern LOCATE_t LOCATE;

// What the calling thread is tracing, named when a position falls off the grid: reading
// no of event slot ne, or a task (ne 0). A Tracing sets it for its life, then restores it.
struct TraceContext {
  int ne = 0, no = 0;
  const char* task = nullptr;
};
class Tracing {
 public:
  Tracing(int ne, int no) : saved_(now_) { now_ = {ne, no, nullptr}; }
  explicit Tracing(const char* task) : saved_(now_) { now_ = {0, 0, task}; }
  ~Tracing() { now_ = saved_; }
  Tracing(const Tracing&) = delete;
  Tracing& operator=(const Tracing&) = delete;
  static const TraceContext& now() { return now_; }

 private:
  TraceContext saved_;
  static inline thread_local TraceContext now_;
};

// Lay the lookup maps once after the model is read; stops when an axis needs over 1500 steps.
void BLDMAP();
// Node indices of a position from the maps; 0 along an axis where it is off the map.
void INTMAP(float x, float y, float z, int& ip, int& jp, int& kp);
// Interpolated value of the first set (iphs != 1) or the second set (iphs == 1); fills WEIGHT.
void VEL3(int iphs, float x, float y, float z, float& v);
// Gradient of the same trilinear interpolant; leaves WEIGHT alone.
void VELD(int iphs, float x, float y, float z, float& dvdx, float& dvdy, float& dvdz);
// VEL3 of set iphs and of the second set at one point, from one cell lookup; WEIGHT as
// after VEL3(1, ...).
void VEL3BS(int iphs, float x, float y, float z, float& v, float& v2);
// VEL3 followed by VELD at one point, from one cell lookup.
void VELGRD(int iphs, float x, float y, float z, float& v, float& dvdx, float& dvdy, float& dvdz);
