// Work shared out over threads: every index is handed out exactly once.
#include <gtest/gtest.h>

#include <vector>

#include "shared/threads.h"

TEST(Threads, EveryIndexOnce) {
  EXPECT_GE(thread_count(), 1);
  for (int n : {0, 1, 7, 1000}) {
    std::vector<int> seen(n, 0);
    parallel_for(n, [&](int i) { ++seen[i]; });
    for (int i = 0; i < n; ++i) EXPECT_EQ(seen[i], 1) << n << " " << i;
  }
}
