#include "tessera/core/kx_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

int64_t ms_since(Clock::time_point t0) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t0).count();
}

TEST(KXQueue, RefusesWithoutWaitingAndLeavesStateAlone) {
  KXQueue<int> q(2);
  int out = -1;
  EXPECT_FALSE(q.try_pop(out));
  EXPECT_EQ(out, -1);
  ASSERT_TRUE(q.try_push(1));
  ASSERT_TRUE(q.try_push(2));
  EXPECT_FALSE(q.try_push(3));
  EXPECT_EQ(q.size(), 2);
  EXPECT_EQ(q.max_size(false), 2);
  ASSERT_TRUE(q.try_pop(out));
  EXPECT_EQ(out, 1);
}

// One operation on a queue that cannot serve it at once (pop on empty, push on full), in each
// wait mode, with or without another thread making it possible 100 ms later.
struct Wait_Case {
  const char* name;
  bool is_push;
  int32_t timeout_ms;
  bool helper_acts;      // another thread pushes (or pops) after 100 ms
  bool expect_ok;
  int64_t min_elapsed_ms;
};

TEST(KXQueue, WaitModes) {
  const Wait_Case cases[] = {
      {"pop, no wait", false, -1, false, false, 0},
      {"pop, timed out", false, 200, false, false, 190},
      {"pop, timed, served", false, 5000, true, true, 90},
      {"pop, for ever, served", false, 0, true, true, 90},
      {"push, no wait", true, -1, false, false, 0},
      {"push, timed out", true, 200, false, false, 190},
      {"push, timed, served", true, 5000, true, true, 90},
      {"push, for ever, served", true, 0, true, true, 90},
  };
  for (const Wait_Case& c : cases) {
    SCOPED_TRACE(c.name);
    KXQueue<int> q(1);
    if (c.is_push) {
      ASSERT_TRUE(q.try_push(1));
    }
    std::future<int> helper;
    if (c.helper_acts) {
      helper = std::async(std::launch::async, [&q, &c] {
        std::this_thread::sleep_for(100ms);
        int v = 0;
        if (c.is_push) return q.pop(v, 0) ? v : -1;
        return q.push(42, 0) ? 42 : -1;
      });
    }
    const auto t0 = Clock::now();
    int got = 0;
    const bool ok = c.is_push ? q.push(2, c.timeout_ms) : q.pop(got, c.timeout_ms);
    EXPECT_EQ(ok, c.expect_ok);
    EXPECT_GE(ms_since(t0), c.min_elapsed_ms);
    if (c.helper_acts) {
      const int helper_saw = helper.get();
      if (c.is_push) {
        EXPECT_EQ(helper_saw, 1);
        int v = 0;
        ASSERT_TRUE(q.try_pop(v));
        EXPECT_EQ(v, 2);
      } else {
        EXPECT_EQ(got, 42);
      }
    }
    // A refused push leaves the one element, a refused pop nothing.
    if (!ok) {
      EXPECT_EQ(q.size(), c.is_push ? 1 : 0);
    }
  }
}

TEST(KXQueue, FirstInFirstOutAcrossTheWrapOfTheRing) {
  KXQueue<int> q(100);
  for (int i = 1; i <= 100; ++i) ASSERT_TRUE(q.try_push(i));
  EXPECT_FALSE(q.try_push(101));
  int v = 0;
  ASSERT_TRUE(q.try_pop(v));
  EXPECT_EQ(v, 1);
  ASSERT_TRUE(q.try_push(101));  // lands in the first slot of the ring
  for (int want = 2; want <= 101; ++want) {
    ASSERT_TRUE(q.try_pop(v));
    ASSERT_EQ(v, want);
  }
  EXPECT_FALSE(q.try_pop(v));
}

TEST(KXQueue, HighWaterAndItsReset) {
  KXQueue<int> q(10);
  int v = 0;
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(q.try_push(i));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(q.try_pop(v));
  EXPECT_EQ(q.size(), 2);
  EXPECT_EQ(q.max_size(false), 5);
  EXPECT_EQ(q.max_size(true), 5);
  EXPECT_EQ(q.max_size(false), 2);
  EXPECT_EQ(q.capacity(), 10);
}

TEST(KXQueue, BackToBackPushesWakeEveryWaitingPopper) {
  KXQueue<int> q(4);
  auto popper = [&q] {
    int v = 0;
    return q.pop(v, 0) ? v : -1;
  };
  auto a = std::async(std::launch::async, popper);
  auto b = std::async(std::launch::async, popper);
  std::this_thread::sleep_for(100ms);  // both poppers are waiting by now (or soon)
  ASSERT_TRUE(q.try_push(7));
  ASSERT_TRUE(q.try_push(8));
  const int x = a.get(), y = b.get();
  EXPECT_EQ(x + y, 15);
  EXPECT_NE(x, y);
}

// A queue whose storage cannot be had, or whose capacity is unusable, refuses every item
// instead of failing later.
class Unallocatable_Queue : public KXQueue<int> {
 public:
  Unallocatable_Queue() : KXQueue<int>(8) {}

 protected:
  std::unique_ptr<int[]> alloc_items(int32_t) override { return nullptr; }
};

TEST(KXQueue, UnusableQueueRefusesEverything) {
  Unallocatable_Queue no_storage;
  KXQueue<int> zero(0);
  KXQueue<int> negative(-5);
  for (KXQueue<int>* q : {static_cast<KXQueue<int>*>(&no_storage), &zero, &negative}) {
    int v = 0;
    EXPECT_FALSE(q->try_push(1));
    EXPECT_FALSE(q->push(1, 50));
    EXPECT_FALSE(q->pop(v, 50));
    EXPECT_EQ(q->size(), 0);
  }
}

// Elements with owning members are copied in and out whole, and those left at destruction are
// released with the queue.
TEST(KXQueue, ElementsWithOwnershipSurviveTheRing) {
  KXQueue<std::vector<std::string>> q(2);
  ASSERT_TRUE(q.try_push({"a", std::string(1000, 'x')}));
  ASSERT_TRUE(q.try_push({"b"}));
  std::vector<std::string> out;
  ASSERT_TRUE(q.try_pop(out));
  EXPECT_EQ(out.size(), 2u);
  EXPECT_EQ(out[1].size(), 1000u);
  ASSERT_TRUE(q.try_push({"c", "d"}));
}

// Many producers and consumers through one small queue, each using another wait mode: every
// item comes out exactly once.
TEST(KXQueueStress, ManyProducersAndConsumersLoseAndDoubleNothing) {
  constexpr int producers = 4, consumers = 4, per_producer = 20000;
  constexpr int total = producers * per_producer;
  KXQueue<int> q(8);
  std::vector<std::atomic<int>> seen(total);
  std::atomic<int> bad{0};

  auto push_one = [&q](int value, int mode) {
    switch (mode) {
      case 0: return q.push(value, 0);
      case 1: while (!q.push(value, 5)) {} return true;
      default: while (!q.try_push(value)) std::this_thread::yield(); return true;
    }
  };
  std::vector<std::thread> threads;
  for (int c = 0; c < consumers; ++c) {
    threads.emplace_back([&, c] {
      for (;;) {
        int v = 0;
        bool ok = false;
        switch (c % 3) {
          case 0: ok = q.pop(v, 0); break;
          case 1: ok = q.pop(v, 5); break;
          default: ok = q.try_pop(v); if (!ok) std::this_thread::yield(); break;
        }
        if (!ok) continue;
        if (v < 0) return;  // end marker
        if (v >= total) { ++bad; continue; }
        seen[v].fetch_add(1);
      }
    });
  }
  std::vector<std::thread> makers;
  for (int p = 0; p < producers; ++p) {
    makers.emplace_back([&, p] {
      for (int i = 0; i < per_producer; ++i)
        if (!push_one(p * per_producer + i, (p + i) % 3)) ++bad;
    });
  }
  for (auto& t : makers) t.join();
  for (int c = 0; c < consumers; ++c) ASSERT_TRUE(q.push(-1, 0));
  for (auto& t : threads) t.join();

  EXPECT_EQ(bad.load(), 0);
  int lost = 0, doubled = 0;
  for (int i = 0; i < total; ++i) {
    if (seen[i].load() == 0) ++lost;
    if (seen[i].load() > 1) ++doubled;
  }
  EXPECT_EQ(lost, 0);
  EXPECT_EQ(doubled, 0);
  EXPECT_EQ(q.size(), 0);
  EXPECT_LE(q.max_size(false), 8);
}

}  // namespace
