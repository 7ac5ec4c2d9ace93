// Parameter separation and the normal equations.
#pragma once

// Separate the hypocentre terms of event ne and add its rows; nwr readings with weight above 0.
void PARSEP(int ne, int& nwr);
// Weights and weighted rows of shot ne.
void MEDDER(int ne);
