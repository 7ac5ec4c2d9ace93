// Approximate ray tracing: search over a family of arcs between source and station.
#pragma once

// Best arc from (xe,ye,ze) to (xs,ys,zs) in velocity set iphs; path into raypt(.,.,no).
void RAYWEB(int no, int iphs, float xe, float ye, float ze, float xs, float ys, float zs, float& tt,
            int mfast, int& kcurv, int& kdip);
