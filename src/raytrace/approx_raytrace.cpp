#include "raytrace/approx_raytrace.h"

#include <cmath>
#include <cstring>

#include "model/batched_lookup.h"
#include "model/velocity_grid.h"
#include "raytrace/arc_kernels.h"
#include "raytrace/search_memo.h"
#include "shared/in_order.h"
#include "shared/stop.h"
#include "shared/textio.h"

namespace {

// Sideways offset of a circular arc (sagitta 5/32 of the chord) over a chord of length 1,
// at 129 equally spaced points, divided by its greatest offset: the program's constants,
// within 1e-7 of (sqrt(78961 - 6.25 (k-65)^2) - 231) / 50. Points 1..65; the rest mirror them.
constexpr float ARC_HALF[65] = {
    0.0000000f, 0.0342346f, 0.0676860f, 0.1003707f, 0.1323047f, 0.1635029f, 0.1939796f, 0.2237485f,
    0.2528226f, 0.2812141f, 0.3089350f, 0.3359964f, 0.3624091f, 0.3881833f, 0.4133289f, 0.4378553f,
    0.4617713f, 0.4850857f, 0.5078065f, 0.5299417f, 0.5514988f, 0.5724850f, 0.5929071f, 0.6127717f,
    0.6320853f, 0.6508538f, 0.6690831f, 0.6867787f, 0.7039459f, 0.7205899f, 0.7367154f, 0.7523272f,
    0.7674298f, 0.7820274f, 0.7961241f, 0.8097237f, 0.8228301f, 0.8354468f, 0.8475772f, 0.8592244f,
    0.8703916f, 0.8810817f, 0.8912975f, 0.9010416f, 0.9103164f, 0.9191245f, 0.9274679f, 0.9353488f,
    0.9427691f, 0.9497307f, 0.9562353f, 0.9622845f, 0.9678797f, 0.9730224f, 0.9777138f, 0.9819550f,
    0.9857470f, 0.9890908f, 0.9919872f, 0.9944367f, 0.9964402f, 0.9979979f, 0.9991102f, 0.9997776f,
    1.0000000f};
struct ArcTable {
  float operator()(int k) const { return ARC_HALF[k <= 65 ? k - 1 : 129 - k]; }
};
const ArcTable ARC;

// Working data of one search; every call sets what it uses. The lookups read the points of
// the trial paths x, y and z apart, so the trial paths are kept that way, with the
// straight line and the one-step offsets they are made from.
struct Search {
  DipVectors dpv;
  DipOffsets dsv;
  PathPoints straight, best;
  LookupPoints trial[MAXDIP];
  alignas(32) float line[3][MAXBATCH];
  alignas(32) float step[MAXDIP][3][MAXBATCH];
  SegLengths seglen;
  float times[MAXDIP];
};
thread_local Search W;

// A trial path as a path.
void trial_path(const LookupPoints& t, int npts, PathPoints& p) {
  for (int k = 1; k <= npts; ++k) {
    p(1, k) = t.x[k - 1];
    p(2, k) = t.y[k - 1];
    p(3, k) = t.z[k - 1];
  }
}

// The path being timed, and its velocities.
thread_local LookupPoints PTS;
alignas(64) thread_local float VPT[MAXBATCH];

// Squared horizontal extent of a chord.
inline float horizontal_sq(float dx, float dy) { return float(double(dx) * dx + double(dy) * dy); }

// Control values the search cannot work with are refused with a message naming them.
void check_controls(const CONTRL_t& c) {
  if (!(c.ndip == 1 || c.ndip == 3 || c.ndip == 5 || c.ndip == 9))
    file_error("CNTL", 6, "ndip must be 1, 3, 5 or 9");
  if (c.iskip < 0) file_error("CNTL", 6, "iskip must not be negative");
  if (!(c.scale1 > 0.0f) || !(c.scale2 > 0.0f)) file_error("CNTL", 6, "scale1 and scale2 must be greater than 0");
}

void store_path(int no, int npts, const PathPoints& p) {
  for (int k = 1; k <= npts; ++k)
    for (int c = 1; c <= 3; ++c) RPATH.raypt(c, k, no) = p(c, k);
  RPATH.nraypt(no) = npts;
}

}  // namespace

void SETUP(float d, float scale1, float scale2, int& nh, int& nseg, int& npts, int& ncurv) {
  // Points no farther apart than scale1 (coincident ones too) are joined by one segment;
  // tested first so that the logarithm never sees a zero distance.
  if (scale1 >= d) {
    nh = 0;
    nseg = 1;
    npts = 2;
    ncurv = 1;
    return;
  }
  const double e = double(3.32193f) * std::log10(double(d) / scale1);
  nh = e < 6.5 ? int(std::lround(e)) + 1 : 7;  // at most 7 halvings (also for a distance that is no number)
  nseg = 1 << nh;
  npts = nseg + 1;
  // A chord too long for an integer count lies far off the velocity map, where timing its
  // straight line stops the run: cap the count of curvature steps.
  const float nc = float(0.5 * double(d) / scale2 + 1.0);
  ncurv = nc < 1.0e9f ? int(nc) : 1000000000;
}

void CMPDPV(float xe, float ye, float ze, float xs, float ys, float zs, float scale2, int ndip,
            DipVectors& dpv) {
  const float dx = float(double(xs) - xe), dy = float(double(ys) - ye), dz = float(double(zs) - ze);
  const float h = horizontal_sq(dx, dy);
  const int m = (ndip + 1) / 2;
  const double dxz = double(dx) * dz, dyz = double(dy) * dz;
  const double den = std::sqrt(dxz * dxz + dyz * dyz + double(h) * h);
  dpv(1, m) = float(-dxz * scale2 / den);
  dpv(2, m) = float(-dyz * scale2 / den);
  dpv(3, m) = float(double(h) * scale2 / den);
  if (ndip == 1) return;
  const double sh = std::sqrt(double(h));
  dpv(1, 1) = float(double(dy) * scale2 / sh);
  dpv(2, 1) = float(-double(dx) * scale2 / sh);
  dpv(3, 1) = 0.0f;
  dpv(1, ndip) = float(-double(dy) * scale2 / sh);
  dpv(2, ndip) = float(double(dx) * scale2 / sh);
  dpv(3, ndip) = 0.0f;
  if (ndip == 3) return;
  // Bisectors: the sum of two vectors 90 (or 45) degrees apart, brought back to length scale2.
  auto bisect = [&dpv](int to, float f, int p, int q) {
    for (int c = 1; c <= 3; ++c) dpv(c, to) = float(double(f) * (double(dpv(c, p)) + dpv(c, q)));
  };
  const int a = (m + 1) / 2, b = (ndip + m) / 2;
  bisect(a, 0.7071068f, m, 1);
  bisect(b, 0.7071068f, m, ndip);
  if (ndip == 5) return;
  bisect(2, 0.5411961f, 3, 1);
  bisect(4, 0.5411961f, 3, 5);
  bisect(6, 0.5411961f, 5, 7);
  bisect(8, 0.5411961f, 7, 9);
}

void CMPDSV(int ndip, int iskip, int nseg, const DipVectors& dpv, DipOffsets& dsv) {
  const int step = 128 / nseg;
  for (int i = iskip + 1; i <= ndip - iskip; ++i)
    for (int p = 2; p <= nseg; ++p) {
      const float arc = ARC(1 + (p - 1) * step);
      for (int c = 1; c <= 3; ++c) dsv(3 * (p - 1) + c, i) = float(double(arc) * dpv(c, i));
    }
}

namespace {
// Velocities at the points of a path, into v (room for MAXBATCH values).
void path_velocities(int iphs, int npts, const PathPoints& pts, float* v) {
  for (int k = 1; k <= npts; ++k) {
    PTS.x[k - 1] = pts(1, k);
    PTS.y[k - 1] = pts(2, k);
    PTS.z[k - 1] = pts(3, k);
  }
  VEL3N(iphs, npts, PTS, v);
}

}  // namespace

void TTIME(int iphs, int nseg, int npts, const PathPoints& pts, const SegLengths& seglen, float& tt) {
  path_velocities(iphs, npts, pts, VPT);
  float sum = 0.0f;
  for (int j = 1; j <= nseg; ++j) {
    const float v1 = VPT[j - 1], v2 = VPT[j];
    if (v1 <= 0.0f || v2 <= 0.0f) {
      tt = sum;
      const int j1 = j + 1;
      write("output.txt",
            "(\" **** ERROR IN TTIME ****, velocity le 0.0\", /, \"    np   vpt(np)   np1   vpt(np1)\", /,"
            " 1X, 2(I5, F10.2))",
            j, v1, j1, v2);
      STOP("a velocity of 0 or less on a ray path");
    }
    sum = float(double(sum) + double(seglen(j)) / (double(v1) + v2));
  }
  tt = float(2.0 * sum);
}

namespace {
// The second set timed along with a search of the first, from the same cell searches:
// what a search of the second set with the same inputs would give.
struct SecondSet {
  bool on;  // being timed along
  bool ok;  // no velocity of 0 or below met (a search of its own would stop there)
  float tt;
  int kcurv, kdip;
  float times[MAXDIP];
  PathPoints best;
  float last[3];  // the point looked up last
};
thread_local SecondSet S2;

// Time of a path from its velocities, as TTIME sums it (no velocity of 0 or below).
float path_time(const float* v, int nseg) {
  float sum = 0.0f;
  for (int j = 1; j <= nseg; ++j) sum = float(double(sum) + double(W.seglen(j)) / (double(v[j - 1]) + v[j]));
  return float(2.0 * sum);
}

// The second set's time of the straight line, leaving WEIGHT as the first set's timing left it.
void time_straight_second(int nseg, int npts) {
  thread_local float v[MAXBATCH];
  const WEIGHT_t w = WEIGHT;
  path_velocities(1, npts, W.straight, v);
  WEIGHT = w;
  S2.ok = !velocity_le_0(v, npts);
  S2.tt = path_time(v, nseg);
  S2.best = W.straight;
  for (int c = 0; c < 3; ++c) S2.last[c] = W.straight(c + 1, npts);
}

// TTIME of the arcs i1..i2 of one curvature step into W.times (and of the second set
// into S2.times when it is timed along). An arc with a velocity of 0 or below is timed
// by TTIME itself, which stops the run there exactly as timing the arcs one after the
// other does.
void time_arcs(int iphs, int nseg, int npts, int i1, int i2) {
  alignas(32) thread_local float v[MAXDIP][MAXBATCH], v2[MAXDIP][MAXBATCH];
  thread_local double q[MAXDIP][MAXPATH], q2[MAXDIP][MAXPATH];
  // On vector lanes the quotients are made with the sums, after the lookups.
  const bool lanes = lookup_isa() != LookupIsa::scalar;
  auto le_0 = [lanes, nseg, npts](const float* v, double* q) {
    return lanes ? velocity_le_0(v, npts) : segment_quotients(W.seglen.data(), v, q, nseg);
  };
  for (int i = i1; i <= i2; ++i) {
    LookupPoints& t = W.trial[i - 1];
    if (S2.on)
      VEL3N2(iphs, npts, t, v[i - 1], v2[i - 1]);
    else
      VEL3N(iphs, npts, t, v[i - 1]);
    if (le_0(v[i - 1], q[i - 1])) {
      thread_local PathPoints p;
      trial_path(t, npts, p);
      TTIME(iphs, nseg, npts, p, W.seglen, W.times[i - 1]);
    }
    if (S2.on) {
      S2.last[0] = t.x[npts - 1];
      S2.last[1] = t.y[npts - 1];
      S2.last[2] = t.z[npts - 1];
      S2.ok = !le_0(v2[i - 1], q2[i - 1]) && S2.ok;
    }
  }
  if (lanes) {
    arc_times_from(W.seglen.data(), v, nseg, i1, i2, W.times);
    if (S2.on) arc_times_from(W.seglen.data(), v2, nseg, i1, i2, S2.times);
  } else {
    arc_times(q, nseg, i1, i2, W.times);
    if (S2.on) arc_times(q2, nseg, i1, i2, S2.times);
  }
}

// The fastest arc of a curvature step c (the last of equal times), kept when faster than tt.
void keep_fastest(const float* times, int c, int i1, int i2, int npts, float& tt, int& kcurv, int& kdip,
                  PathPoints& best) {
  float fastest = 1.0e15f;
  int win = i1;
  for (int i = i1; i <= i2; ++i)
    if (fastest >= times[i - 1]) {
      fastest = times[i - 1];
      win = i;
    }
  if (tt > fastest) {
    tt = fastest;
    kcurv = c;
    kdip = win;
    trial_path(W.trial[win - 1], npts, best);
  }
}
}  // namespace

namespace {
// What a search set besides the path and the time: the curvature step and plane (left
// as they came for a chord of one curvature step), and MODINV.nz1.
struct Reach {
  bool k, nz1;
};

// The search proper.
void search(int no, int iphs, float xe, float ye, float ze, float xs, float ys, float zs, float& tt, int mfast,
            int& kcurv, int& kdip, Reach& reach) {
  const CONTRL_t& ctl = CONTRL;
  reach = {true, false};
  const float dx = float(double(xs) - xe), dy = float(double(ys) - ye), dz = float(double(zs) - ze);
  const float d = float(std::sqrt(double(dx) * dx + double(dy) * dy + double(dz) * dz));
  int nh, nseg, npts, ncurv;
  SETUP(d, ctl.scale1, ctl.scale2, nh, nseg, npts, ncurv);

  // The straight line: first answer and base of every arc.
  const float len = float(double(d) / nseg);
  for (int j = 1; j <= nseg; ++j) W.seglen(j) = len;
  for (int k = 1; k <= npts; ++k) {
    W.straight(1, k) = float(double(xe) + double(k - 1) * dx / nseg);
    W.straight(2, k) = float(double(ye) + double(k - 1) * dy / nseg);
    W.straight(3, k) = float(double(ze) + double(k - 1) * dz / nseg);
  }
  TTIME(iphs, nseg, npts, W.straight, W.seglen, tt);
  if (S2.on) time_straight_second(nseg, npts);
  if (ncurv <= 1) {
    reach.k = false;
    store_path(no, npts, W.straight);
    return;
  }
  // A vertical chord has no plane through it: keep the straight line.
  if (horizontal_sq(dx, dy) == 0.0f) {
    kcurv = S2.kcurv = 0;
    kdip = S2.kdip = (ctl.ndip + 1) / 2;
    store_path(no, npts, W.straight);
    return;
  }
  W.best = W.straight;

  CMPDPV(xe, ye, ze, xs, ys, zs, ctl.scale2, ctl.ndip, W.dpv);
  // Planes skipped at each side; more than ndip leaves no plane, exactly as ndip does.
  const int iskip = ctl.iskip > ctl.ndip ? ctl.ndip : ctl.iskip;
  CMPDSV(ctl.ndip, iskip, nseg, W.dpv, W.dsv);
  if (MODINV.nz1 != VMOD3D.nz - 1) MODINV.nz1 = VMOD3D.nz - 1;  // the model reader set it already
  reach.nz1 = true;

  // Curvature steps and planes to search.
  const int pfirst = iskip + 1, plast = ctl.ndip - iskip;
  int c1 = 1, c2 = ncurv - 1, i1 = pfirst, i2 = plast;
  if (mfast != 0) {
    c1 = kcurv - 1 < 1 ? 1 : kcurv - 1;
    c2 = kcurv + 1 > ncurv ? ncurv : kcurv + 1;
    i1 = kdip - 1 < pfirst ? pfirst : kdip - 1;
    i2 = kdip + 1 > plast ? plast : kdip + 1;
    // A remembered plane from a search with more planes than this pass has: take the
    // middle plane rather than none.
    if (i1 > i2 && pfirst <= plast) i1 = i2 = (ctl.ndip + 1) / 2;
  }
  kcurv = 0;
  kdip = (ctl.ndip + 1) / 2;
  S2.kcurv = kcurv;
  S2.kdip = kdip;
  if (c1 > c2 || i1 > i2) {
    store_path(no, npts, W.straight);
    return;
  }

  // The trial paths start at the source and end at the station; their interior points are
  // the straight line plus c one-step offsets, coordinate by coordinate. The offsets are
  // made in whole vectors from the first point on (steps of 0 beyond the interior), and
  // the end points set again after them.
  const int whole = (npts + 3) / 4 * 4;
  for (int k = 1; k <= whole; ++k)
    for (int e = 0; e < 3; ++e) W.line[e][k - 1] = k <= npts ? W.straight(e + 1, k) : 0.0f;
  for (int i = i1; i <= i2; ++i)
    for (int k = 1; k <= whole; ++k)
      for (int e = 0; e < 3; ++e) W.step[i - 1][e][k - 1] = k >= 2 && k < npts ? W.dsv(3 * (k - 1) + e + 1, i) : 0.0f;
  // Arcs that dip below the deepest interior node plane follow the one-step offset there.
  const bool moho = ctl.i3d >= 3 && ze <= VMOD3D.zgrid(VMOD3D.nz - 1);
  const float zmoho = moho ? VMOD3D.zgrid(VMOD3D.nz - 1) : 0.0f;

  for (int c = c1; c <= c2; ++c) {
    bool shifted = false;
    float shift = 0.0f;
    for (int i = i1; i <= i2; ++i) {
      LookupPoints& t = W.trial[i - 1];
      float* const out[3] = {t.x, t.y, t.z};
      for (int e = 0; e < 3 && npts > 2; ++e) offset_points(W.line[e], W.step[i - 1][e], double(c), out[e], whole);
      t.x[0] = xe; t.y[0] = ye; t.z[0] = ze;
      t.x[npts - 1] = xs; t.y[npts - 1] = ys; t.z[npts - 1] = zs;
      for (int k = 2; moho && k <= npts - 1; ++k) {
        if (t.z[k - 1] > zmoho) {
          const float off = W.step[i - 1][2][k - 1];
          if (!shifted) {
            shift = float(double(t.z[k - 1]) - off);
            shifted = true;
          }
          t.z[k - 1] = float(double(off) + shift);
        }
      }
      if (i == i1) segment_lengths(t.x, t.y, t.z, W.seglen.data(), nseg);
    }
    time_arcs(iphs, nseg, npts, i1, i2);
    keep_fastest(W.times, c, i1, i2, npts, tt, kcurv, kdip, W.best);
    if (S2.on) keep_fastest(S2.times, c, i1, i2, npts, S2.tt, S2.kcurv, S2.kdip, S2.best);
  }
  store_path(no, npts, W.best);
}

// Everything a search depends on besides the velocity grid. The remembered curvature
// step and plane count only when the search starts from them.
struct SearchKey {
  int iphs;
  float e[3], s[3];
  int mfast, kcurv, kdip;
  int ndip, iskip, i3d;
  float scale1, scale2;
  bool operator==(const SearchKey& o) const { return std::memcmp(this, &o, sizeof o) == 0; }
};
static_assert(sizeof(SearchKey) == 15 * 4, "compared byte for byte: no padding");

// A search made, with all it leaves behind.
struct Search_done {
  SearchKey key;
  float tt;
  int kcurv, kdip, npts;
  Reach reach;
  bool along;  // timed along with a search of the first set
  WEIGHT_t weight;
  float path[3 * MAXPATH];
};

thread_local SourceMemo<Search_done, 2 * MAXOBS> MEMO;
const bool registered = register_reset([] { std::memset(static_cast<void*>(&MEMO), 0, sizeof MEMO); });

// Keep a search made: its key, results, the WEIGHT it left, and its path.
void remember(const SearchKey& k, float tt, int kcurv, int kdip, Reach reach, int npts, const WEIGHT_t& weight,
              const PathPoints& path, bool along) {
  Search_done* d = MEMO.add(k.e);
  if (!d) return;
  d->along = along;
  d->key = k;
  d->tt = tt;
  d->kcurv = kcurv;
  d->kdip = kdip;
  d->npts = npts;
  d->reach = reach;
  d->weight = weight;
  for (int p = 1; p <= npts; ++p)
    for (int c = 1; c <= 3; ++c) d->path[3 * (p - 1) + c - 1] = path(c, p);
}

void replay(const Search_done& d, int no, float& tt, int& kcurv, int& kdip) {
  tt = d.tt;
  if (d.reach.k) {
    kcurv = d.kcurv;
    kdip = d.kdip;
  }
  for (int p = 1; p <= d.npts; ++p)
    for (int c = 1; c <= 3; ++c) RPATH.raypt(c, p, no) = d.path[3 * (p - 1) + c - 1];
  RPATH.nraypt(no) = d.npts;
  if (d.reach.nz1 && MODINV.nz1 != VMOD3D.nz - 1) MODINV.nz1 = VMOD3D.nz - 1;
  WEIGHT = d.weight;
}
}  // namespace

namespace {
// The event named by TracedEvent (0: none).
thread_local int TRACED = 0;

// Whether the traced event has an S-P reading at a station at (xs, ys, zs).
bool s_reading_at(int ne, float xs, float ys, float zs) {
  const OBSERV_t& ob = OBSERV;
  const int nobs = EVENTS.kobs(ne) < MAXOBS ? EVENTS.kobs(ne) : MAXOBS;
  for (int no = 1; no <= nobs; ++no) {
    const int s = ob.iobsta(no, ne);
    if (ob.iphs(no, ne) == 1 && s >= 1 && s <= MAXSTA && ob.stxyz(1, s) == xs && ob.stxyz(2, s) == ys &&
        ob.stxyz(3, s) == zs)
      return true;
  }
  return false;
}

// Whether timing the S search along pays, judged from source to source: it does while the
// S searches take over at least half of what was timed along from the last source; after
// a source where they did not (no S search followed, or the S set met a velocity of 0 or
// below, where an S search of its own stops), it is tried again 16 sources later.
struct AlongStats {
  int made, used, skip;
  void next_source() {
    if (made > 0 && 2 * used < made)
      skip = 16;
    else if (skip > 0)
      --skip;
    made = used = 0;
  }
};
thread_local AlongStats ALONG;
const bool along_registered = register_reset([] { ALONG = {}; });
}  // namespace

SEARCH_REUSE_t SEARCH_REUSE = {true, 0};

TracedEvent::TracedEvent(int ne) : outer(TRACED) { TRACED = ne >= 1 && ne <= MAXEV ? ne : 0; }
TracedEvent::~TracedEvent() { TRACED = outer; }

void RAYWEB(int no, int iphs, float xe, float ye, float ze, float xs, float ys, float zs, float& tt,
            int mfast, int& kcurv, int& kdip) {
  const CONTRL_t& ctl = CONTRL;
  check_controls(ctl);
  Reach reach;
  if (!SEARCH_REUSE.on) {
    search(no, iphs, xe, ye, ze, xs, ys, zs, tt, mfast, kcurv, kdip, reach);
    return;
  }
  const bool from_last = mfast != 0;
  const SearchKey key{iphs,          {xe, ye, ze}, {xs, ys, zs},    from_last ? 1 : 0, from_last ? kcurv : 0,
                      from_last ? kdip : 0, ctl.ndip, ctl.iskip, ctl.i3d, ctl.scale1, ctl.scale2};
  auto same = [](const SearchKey& k) { return [&k](const Search_done& m) { return m.key == k; }; };
  if (const Search_done* d = MEMO.find(key.e, same(key))) {
    replay(*d, no, tt, kcurv, kdip);
    in_order([] { ++SEARCH_REUSE.hits; });
    ALONG.used += d->along;
    return;
  }
  // A full search of the first set times the second set along, from the same cell
  // searches, unless that one is known already: an S reading at the station follows.
  SearchKey key2 = key;
  key2.iphs = 1;
  if (!MEMO.same_source(key.e)) ALONG.next_source();
  S2.on = iphs != 1 && !from_last && ALONG.skip == 0 && (TRACED == 0 || s_reading_at(TRACED, xs, ys, zs)) &&
          !MEMO.find(key.e, same(key2));
  S2.ok = true;
  search(no, iphs, xe, ye, ze, xs, ys, zs, tt, mfast, kcurv, kdip, reach);
  const bool along = S2.on;
  S2.on = false;
  const int npts = RPATH.nraypt(no);
  thread_local PathPoints stored;
  for (int p = 1; p <= npts; ++p)
    for (int c = 1; c <= 3; ++c) stored(c, p) = RPATH.raypt(c, p, no);
  remember(key, tt, kcurv, kdip, reach, npts, WEIGHT, stored, false);
  ALONG.made += along;
  if (along && S2.ok) {
    // The second set's search would end with its lookup of the same last point.
    const WEIGHT_t w = WEIGHT;
    float v;
    VEL3(1, S2.last[0], S2.last[1], S2.last[2], v);
    remember(key2, S2.tt, S2.kcurv, S2.kdip, reach, npts, WEIGHT, S2.best, true);
    WEIGHT = w;
  }
}
