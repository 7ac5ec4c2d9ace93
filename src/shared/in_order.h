// Effects that must reach the shared records and files in event order. A thread that
// locates an event ahead of its turn holds them (records written, order-dependent sums) and
// the driver replays them when the event's turn comes; a thread that holds nothing applies
// them at once, as a one-thread run always does.
#pragma once
#include <functional>
#include <utility>
#include <vector>

struct HeldSteps {
  std::vector<std::function<void()>> steps;
  void replay() {
    for (auto& s : steps) s();
    steps.clear();
  }
};

// The calling thread's holding place, nullptr when it applies effects at once.
HeldSteps*& held_steps();

// Apply f now, or hold it for the replay.
template <class F>
void in_order(F&& f) {
  if (HeldSteps* h = held_steps())
    h->steps.emplace_back(std::forward<F>(f));
  else
    f();
}
