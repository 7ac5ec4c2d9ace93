// Effects that must reach the shared records and files in event order. A thread that
// locates an event ahead of its turn holds them (records written, order-dependent sums) and
// the driver replays them when the event's turn comes; a thread that holds nothing applies
// them at once, as a one-thread run always does.
#pragma once
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

struct HeldSteps {
  std::vector<std::function<void()>> steps;
  // Files written whole while held, as written: what a later read of them must find.
  std::map<std::string, std::string> written;
  void replay() {
    for (auto& s : steps) s();
    steps.clear();
  }
};

// Thrown by a routine running ahead of its turn when what it does depends on records only
// its turn can tell: the work is then made again in its turn.
struct NotAheadOfTurn {};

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
