// One shooting ray through the spline grid, with three paraxial solutions.
#pragma once

// Ray end points of the current integration step.
struct RAYPOS_t {
  float xr0, yr0, zr0, xr1, yr1, zr1;
};
inline thread_local RAYPOS_t RAYPOS;  // one per locating thread

// Shoot a ray of phase kind iphs from (xs, ys, zs) with take-off angle tet (from the
// downward vertical) and azimuth phi (from +x toward +y) until it meets the plane z = zps.
// Returns the plane point, the slowness there, the time, and the changes of the plane
// point and of the horizontal slowness per radian of phi and of tet. ier: 0; 100 no
// crossing within 999 steps; 101 out of the frame; 102 evaluation or projection failed;
// 104 end point at the source. istore > 0 stores the path as the ray of reading no.
void RAY2(int no, int iphs, float tet, float phi, float xs, float ys, float zs, float delta, float& pxtir,
          float& pytir, float& pztir, float& xps, float& yps, float zps, float& pxps, float& pyps, float& pzps,
          float& tps, float& dxdphi, float& dydphi, float& dpxdphi, float& dpydphi, float& dxdtet, float& dydtet,
          float& dpxdtet, float& dpydtet, int& ier, int istore, int& idir);

// Where a shot stores its path: point k (x, y, z) at xyz[3 * (k - 1)], and the point count
// into *count where RAY2 sets nraypt. last: the highest point written; near_source: the ray
// ended within sqrt(1e-5) km of its source.
struct RayPath {
  float* xyz;
  int* count;
  int last = 0;
  bool near_source = false;
};
// RAY2 storing its path into path (as istore 1 stores it into the reading's slot).
void RAY2(int iphs, float tet, float phi, float xs, float ys, float zs, float delta, float& pxtir, float& pytir,
          float& pztir, float& xps, float& yps, float zps, float& pxps, float& pyps, float& pzps, float& tps,
          float& dxdphi, float& dydphi, float& dpxdphi, float& dpydphi, float& dxdtet, float& dydtet, float& dpxdtet,
          float& dpydtet, int& ier, int& idir, RayPath& path);

// Project a paraxial perturbation (dq, dp) at the end point (x, y, z) of a ray with slowness
// (px, py, pz) onto the plane z = const: its x and y position and slowness changes. ier 105
// when the ray runs parallel to the plane. (gx, gy, gz) is the gradient of u at the end point,
// used when the gradient at the plane point cannot be evaluated.
void PARSUR(float dqx, float dqy, float dqz, float dpx, float dpy, float dpz, float& sqx, float& sqy, float& spx,
            float& spy, float x, float y, float z, float px, float py, float pz, int iphs, int& ier, float gx,
            float gy, float gz);
