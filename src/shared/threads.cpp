#include "shared/threads.h"

#include <cstdlib>
#include <cstring>

namespace {
// OMP_NUM_THREADS as a positive whole number, or 0 when it is unset or not one.
int threads_asked() {
  const char* s = std::getenv("OMP_NUM_THREADS");
  if (!s || !*s) return 0;
  char* end = nullptr;
  const long n = std::strtol(s, &end, 10);
  if (*end != '\0' && *end != ',') return 0;  // "4,2" (nested levels) takes the first level
  return n > 0 && n <= 1024 ? int(n) : 0;
}
}  // namespace

int thread_count() {
  static const int n = [] {
    const int asked = threads_asked();
    if (asked > 0) return asked;
    const unsigned hw = std::thread::hardware_concurrency();
    return hw > 0 ? int(hw) : 1;
  }();
  return n;
}
