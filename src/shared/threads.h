// Work shared out over threads. The thread count is OMP_NUM_THREADS when it is set to a
// positive number, else every core of the machine; results never depend on it, since every
// caller keeps each element's order of operations and commits results in a fixed order.
#pragma once
#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

// Number of threads a parallel section may use (1 or more), fixed for the run.
int thread_count();

// Call f(i) for i = 0..n-1 on up to thread_count() threads (the calling thread among them),
// handing out the indices in increasing order; returns when every call has returned. f must
// not throw.
template <class F>
void parallel_for(int n, F&& f) {
  const int nt = std::min(thread_count(), n);
  if (nt <= 1) {
    for (int i = 0; i < n; ++i) f(i);
    return;
  }
  std::atomic<int> next{0};
  auto work = [&] {
    for (int i; (i = next.fetch_add(1, std::memory_order_relaxed)) < n;) f(i);
  };
  std::vector<std::thread> pool;
  pool.reserve(nt - 1);
  for (int t = 1; t < nt; ++t) pool.emplace_back(work);
  work();
  for (auto& t : pool) t.join();
}
