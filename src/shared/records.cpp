/*
 * Fills the shared records with zero bytes, then runs the registered resets; of the thread_local
 * records, only the calling thread's copies are cleared.
 */
#include "shared/records.h"

#include <cstring>

namespace {
constexpr int MAXRESET = 64;
ResetFn resets[MAXRESET];
// Zero before any dynamic initialiser runs, so statics elsewhere can register during start-up.
int nresets = 0;

template <class R>
void zero(R& r) {
  std::memset(static_cast<void*>(&r), 0, sizeof r);
}
}  // namespace

bool register_reset(ResetFn fn) {
  if (nresets < MAXRESET) resets[nresets++] = fn;
  return true;
}

void reset() {
  zero(CONTRL); zero(NTEMP); zero(SHORTD); zero(OBSERV); zero(OBSRMK); zero(NRDSTA);
  zero(EVENTS); zero(HYPINV); zero(RPATH); zero(FASTRC); zero(VMOD3D); zero(WEIGHT);
  zero(MODINV); zero(SOLUTN); zero(SEPDAT); zero(WTPARS); zero(FPSDAT); zero(RESLTN);
  zero(PAROK); zero(HETER2); zero(RAYDE); zero(RTBLD); zero(UPB); zero(MACHIN);
  for (int i = 0; i < nresets; ++i) resets[i]();
}
