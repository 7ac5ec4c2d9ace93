// Forward step of an event.
#pragma once
#include <utility>
#include <vector>

#include "shared/records.h"

// Trace every reading of event ne at its final position with full derivatives.
void FORWRD(int ne);

// Where the forward step of the calling thread leaves an event's model derivatives and its
// additions to the hit counts: the shared records, or, while it traces an event ahead of its
// turn, a table of its own and a list of the additions, made to the hit counts in the
// event's turn so that they come in event order.
struct DerivativeSink {
  Table<float, MAXDTM>* dtm = nullptr;
  std::vector<std::pair<int, float>> hits;  // (model parameter, weight) in the order added
  void add_hits() const;                    // in the event's turn
};
DerivativeSink*& derivative_sink();

// The model-derivative table of the calling thread's forward step.
inline Table<float, MAXDTM>& derivative_table() {
  DerivativeSink* s = derivative_sink();
  return s ? *s->dtm : MODINV.dtm;
}

// hit(p) += w, now or in the event's turn.
inline void add_hit(int p, float w) {
  if (DerivativeSink* s = derivative_sink())
    s->hits.emplace_back(p, w);
  else
    MODINV.hit(p) += w;
}
