// Results of ray searches made from one source position in one velocity grid, kept so
// that a search with the same inputs can take its result over instead of being repeated.
#pragma once
#include <cstring>

#include "model/model_snapshot.h"

// What a memo holds is only good while the grid stands as it did when the first entry
// was made; a new source position starts the memo afresh.
template <class Entry, int N>
struct SourceMemo {
  ModelSnapshot model;
  float source[3];
  int count;
  Entry done[N];

  bool same_source(const float* s) const { return count > 0 && std::memcmp(source, s, sizeof source) == 0; }

  // The entry from this source that `same` accepts, while the grid is unchanged.
  template <class Same>
  const Entry* find(const float* s, Same same) {
    if (!same_source(s)) return nullptr;
    for (int n = 0; n < count; ++n)
      if (same(done[n])) {
        if (model.matches()) return &done[n];
        count = 0;  // the grid has changed since: nothing remembered holds
        return nullptr;
      }
    return nullptr;
  }

  // A slot for a new entry from source s (null when the memo is full).
  Entry* add(const float* s) {
    if (count > 0 && (!same_source(s) || !model.matches())) count = 0;
    if (count == 0) {
      model.take();
      std::memcpy(source, s, sizeof source);
    }
    return count < N ? &done[count++] : nullptr;
  }
};
