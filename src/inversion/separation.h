// Parameter separation and the normal equations.
#pragma once
#include "inversion/normal_rows.h"
#include "shared/records.h"

// Separate the hypocentre terms of event ne and add its rows; nwr readings with weight above 0.
void PARSEP(int ne, int& nwr);
// Weights and weighted rows of shot ne.
void MEDDER(int ne);
// Householder reflection of algorithm H12, mode 1: construct from u(lpivot), u(l1..m) and
// apply to the ncv columns of c and the ncv2 columns of c2 (element i of column j at
// (j-1)*icv + (i-1)*ice). iue is not used.
void H12(int mode, int lpivot, int l1, int m, float* u, int iue, float& up, float* c, int ice, int icv, int ncv,
         float* c2, int ice2, int icv2, int ncv2);

// What the separation of an earthquake or blast, or the weighting of a shot, leaves for the
// event's turn.
struct EventRows {
  int nwr = 0;        // readings with a weight above 0; fewer than 4: an earthquake or blast adds nothing
  float rmax = 0.0f;  // the largest residual
  SeparatedRows rows;
};

// PARSEP's work on earthquake or blast ne that no other event bears on: the final weights
// (WTPARS), the count, and in an inverting run the separated rows, from the calling thread's
// records and the event's model derivatives in dtm, which it leaves zero.
void separate_event(int ne, Table<float, MAXDTM>& dtm, EventRows& out);

// MEDDER's work on shot ne that no other event bears on: the final weights, the weighted
// rms and its line, and the weighted rows, from the event's model derivatives in dtm, which
// it leaves zero; the count of weighted readings is added in the event's turn.
void weigh_shot(int ne, Table<float, MAXDTM>& dtm, EventRows& out);

// The rest of PARSEP in the event's turn, from what separate_event left and the calling
// thread's final weights and residuals: the printed lines and residual tables, the fit
// statistics, the numbering and the right-hand sides; the matrix terms are added at once,
// or handed to lanes when given.
void add_event_rows(int ne, int& nwr, const EventRows& e, MatrixLanes* lanes = nullptr);

// PARSEP with the matrix terms handed to lanes, after those of the events before.
void separate_and_add(int ne, int& nwr, MatrixLanes* lanes);
