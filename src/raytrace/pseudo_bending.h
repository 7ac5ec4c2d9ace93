// Pseudo-bending of the approximate ray.
#pragma once

// Trace reading no of event ne from (xe,ye,ze): arc search, then bending; stores the ray.
void PATH(int ne, int no, float xe, float ye, float ze, float& tt);
// Bend the stored ray of reading no for at most nitpb sweeps; tt is time (or t*).
void MINIMA(int no, int iphs, float& tt, int nitpb, int& iter);
