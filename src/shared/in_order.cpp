/*
 * Gives each thread its own pointer, returned by reference so callers can set it.
 */
#include "shared/in_order.h"

HeldSteps*& held_steps() {
  thread_local HeldSteps* h = nullptr;
  return h;
}
