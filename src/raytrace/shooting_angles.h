// Corrections of the two start angles of a shooting ray.
#pragma once

// Newton corrections of tet and phi (radians) that move the plane point (xps, yps) onto the
// station (xst, yst), from the plane point's changes per radian of phi and of tet.
void TIRAJU(float& dtet, float& dphi, float xst, float yst, float xps, float yps, float dxdphi, float dydphi,
            float dxdtet, float dydtet);

// Limit of the sequence seq(1..nseq) by the epsilon algorithm; seq is overwritten. ier 0:
// settled, slim the settled value; 1: not settled, slim the last transformed value; -1: too
// short (nseq < 10) or out of range, slim untouched.
void TEAS(float* seq, int nseq, float& slim, float epst, int& ier);
