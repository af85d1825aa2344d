// The console run's stop signals reach the handler on a thread of the watcher's own.
#include "common/service_frame/loop_end.h"

#include "tests/support/wait_for.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <thread>

TEST(Stop_Signal_Watcher, EachStopSignalRunsTheHandlerOffTheSignalledThread) {
  std::atomic<int> calls{0};
  std::atomic<bool> on_main{false};
  const std::thread::id main_thread = std::this_thread::get_id();
  {
    service_frame::Stop_Signal_Watcher watcher([&] {
      if (std::this_thread::get_id() == main_thread) on_main = true;
      ++calls;
    });
    ASSERT_TRUE(watcher.watching());
    int expected = 0;
    for (int number : {SIGINT, SIGTERM, SIGHUP}) {
      ASSERT_EQ(::raise(number), 0);
      ++expected;
      EXPECT_TRUE(kxtest::wait_for([&] { return calls.load() == expected; }, std::chrono::seconds(10))) << number;
    }
  }
  EXPECT_FALSE(on_main.load());
  // Afterwards the signals have their former handling again.
  struct sigaction now = {};
  ::sigaction(SIGHUP, nullptr, &now);
  EXPECT_EQ(now.sa_handler, SIG_DFL);
}
