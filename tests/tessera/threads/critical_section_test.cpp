#include "tessera/core/critical_section.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace {

TEST(Critical_Section, ReentrantAndExclusive) {
  Critical_Section_Mutex mutex;
  long counter = 0;  // guarded by mutex only: a race here shows under ThreadSanitizer
  auto work = [&] {
    for (int i = 0; i < 10000; ++i) {
      Critical_Section_Guard outer(mutex);
      Critical_Section_Guard inner(mutex);  // the holder may enter again
      ++counter;
    }
  };
  std::vector<std::thread> threads;
  for (int i = 0; i < 4; ++i) threads.emplace_back(work);
  for (auto& t : threads) t.join();
  EXPECT_EQ(counter, 40000);
}

}  // namespace
