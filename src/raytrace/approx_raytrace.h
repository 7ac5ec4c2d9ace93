// Approximate ray tracing: search over a family of arcs between source and station.
#pragma once
#include "shared/records.h"

constexpr int MAXDIP = 9;  // dip planes through the chord

using DipVectors = Table<float, 3, MAXDIP>;           // one offset direction per plane
using DipOffsets = Table<float, 3 * MAXPATH, MAXDIP>;  // per plane: x, y, z of points 1..130
using PathPoints = Table<float, 3, MAXPATH>;           // x, y, z of the points of a path
using SegLengths = Table<float, MAXPATH>;

// A search whose inputs are those of one already made from the same source position in
// the same grid takes that one's result and leaves everything as it did; tests turn
// this off to compare, and count the searches taken over.
struct SEARCH_REUSE_t {
  bool on;
  long hits;
};
extern SEARCH_REUSE_t SEARCH_REUSE;

// Names, for one scope, the event whose readings this thread's searches trace: a full P
// search then times the S search to the same station along only when that event has an
// S-P reading at a station there (and, named or not, only while doing so pays). This
// decides the work done, never a result.
struct TracedEvent {
  explicit TracedEvent(int ne);
  ~TracedEvent();
  TracedEvent(const TracedEvent&) = delete;
  TracedEvent& operator=(const TracedEvent&) = delete;
  int outer;
};

// Best arc from (xe,ye,ze) to (xs,ys,zs) in velocity set iphs; path into raypt(.,.,no).
void RAYWEB(int no, int iphs, float xe, float ye, float ze, float xs, float ys, float zs, float& tt,
            int mfast, int& kcurv, int& kdip);
// Segment and curvature-step counts of a chord of length d.
void SETUP(float d, float scale1, float scale2, int& nh, int& nseg, int& npts, int& ncurv);
// Offset vectors of length scale2, perpendicular to the chord, one per dip plane.
void CMPDPV(float xe, float ye, float ze, float xs, float ys, float zs, float scale2, int ndip,
            DipVectors& dpv);
// Offsets of the interior points of a one-step arc on every plane in use.
void CMPDSV(int ndip, int iskip, int nseg, const DipVectors& dpv, DipOffsets& dsv);
// Travel time of a path, each segment at the mean of its end velocities.
void TTIME(int iphs, int nseg, int npts, const PathPoints& pts, const SegLengths& seglen, float& tt);
