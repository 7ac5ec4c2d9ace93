// Coordinate frame: geographic positions to model x, y (km) and back.
#pragma once

// Set up the frame from the origin (degrees and minutes); echoes to "output.txt".
void SETORG(int latd, float latm, int lond, float lonm);
// Model x, y of station i (itype 1) or of event slot i (any other itype).
void DISTO(int itype, int i, float& x, float& y);
// Degrees and signed minutes of model position x, y.
void LATLON(float x, float y, int& latd, float& latm, int& lond, float& lonm);
