/*
 * Fetches a fresh stamp on each call and picks set names by one-based s, which a Q run ignores;
 * otherwise set_letter takes only 1 or 2.
 */
#include "reporting/end_sections.h"

#include "shared/datetime.h"
#include "shared/records.h"

namespace endrun {

Stamp now() {
  Stamp s;
  DATETIME(s.date, s.time);
  return s;
}

const char* set_label(int s) {
  static const char* const typename_[3] = {"P-Vel", "Vp/Vs", "Q    "};
  return CONTRL.iuseq != 0 ? typename_[2] : typename_[s - 1];
}

const char* set_letter(int s) {
  static const char* const typeletter[2] = {"P", "S"};
  return CONTRL.iuseq != 0 ? "Q" : typeletter[s - 1];
}

}  // namespace endrun
