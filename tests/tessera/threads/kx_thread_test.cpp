#include "tessera/core/kx_thread.h"

#include "tessera/core/kx_queue.h"
#include "tests/support/captured_log.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

using namespace std::chrono_literals;

// A gate the test opens; bodies wait on it.
class Gate {
 public:
  void open() {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    cv_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait(l, [this] { return open_; });
  }

 private:
  std::mutex m_;
  std::condition_variable cv_;
  bool open_ = false;
};

// A worker whose body the test gives.
class Test_Thread : public KXThread {
 public:
  explicit Test_Thread(std::function<void(Test_Thread&)> body) : body_(std::move(body)) {}
  ~Test_Thread() override { terminate(); }
  std::atomic<int> runs{0};
  using KXThread::set_queue_info;

 protected:
  void run() override {
    ++runs;
    body_(*this);
  }

 private:
  std::function<void(Test_Thread&)> body_;
};

bool eventually(const std::function<bool()>& cond) { return kxtest::wait_for(cond, std::chrono::seconds(10)); }

TEST(KXThread, StartWithoutForceOnlyWhenNotStarted) {
  Gate gate;
  Test_Thread t([&](Test_Thread&) { gate.wait(); });
  ASSERT_TRUE(t.start());
  EXPECT_TRUE(t.is_started());
  EXPECT_FALSE(t.start());
  gate.open();
  ASSERT_TRUE(eventually([&] { return !t.is_started(); }));
  EXPECT_TRUE(t.start());  // the gate is open: this run ends at once
  ASSERT_TRUE(t.terminate());
  EXPECT_EQ(t.runs.load(), 2);
}

TEST(KXThread, StopEventIsManualResetAndRearmedByStart) {
  Gate gate;
  Test_Thread t([&](Test_Thread&) { gate.wait(); });
  ASSERT_TRUE(t.start());
  EXPECT_FALSE(t.wait_for_stop(0));
  t.stop();
  EXPECT_TRUE(t.wait_for_stop(0));
  EXPECT_TRUE(t.wait_for_stop(0));  // stays signalled
  gate.open();
  ASSERT_TRUE(t.terminate());
  ASSERT_TRUE(t.start());
  EXPECT_FALSE(t.wait_for_stop(0));
}

TEST(KXThread, WaitOnAnObjectNeverStartedCountsAsStop) {
  kxtest::Captured_Log log("KXThread");
  Test_Thread t([](Test_Thread&) {});
  EXPECT_TRUE(t.wait_for_stop(1000));
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "wait m_stop_event error : "));
}

// A body that waits for its stop request, the way every worker must wait instead of sleeping,
// ends within the bound once it is asked to stop.
TEST(KXThread, BodyAskedToStopWhileWaitingEndsWithinItsBound) {
  std::atomic<bool> left_loop{false};
  Test_Thread t([&](Test_Thread& self) {
    while (!self.wait_for_stop(60000)) {
    }
    left_loop = true;
  });
  t.set_running(true);
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(eventually([&] { return t.runs.load() == 1; }));
  EXPECT_TRUE(t.terminate(5000));
  EXPECT_TRUE(left_loop.load());
  EXPECT_FALSE(t.is_started());
  EXPECT_FALSE(t.is_running());
}

// A body that ignores its stop request is not ended by force: terminate reports it, and the
// object stays whole until the body returns.
TEST(KXThread, BodyThatIgnoresStopIsReportedNotKilled) {
  Gate gate;
  std::atomic<bool> finished{false};
  Test_Thread t([&](Test_Thread&) {
    gate.wait();
    finished = true;
  });
  ASSERT_TRUE(t.start());
  EXPECT_FALSE(t.terminate(100));
  EXPECT_TRUE(t.is_started());
  gate.open();
  EXPECT_TRUE(t.terminate(5000));
  EXPECT_TRUE(finished.load());
}

TEST(KXThread, ForcedStartAddsASecondThreadOnTheSameObject) {
  Test_Thread t([](Test_Thread& self) {
    while (!self.wait_for_stop(60000)) {
    }
  });
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(t.start(true));
  ASSERT_TRUE(eventually([&] { return t.runs.load() == 2; }));
  EXPECT_TRUE(t.terminate(5000));  // one stop request ends both
  EXPECT_FALSE(t.is_started());
}

struct Throw_Case {
  const char* name;
  std::function<void()> thrower;
  const char* logged;
};

TEST(KXThread, ExceptionInBodyIsLoggedAndEndsOnlyThatThread) {
  const Throw_Case cases[] = {
      {"standard", [] { throw std::runtime_error("disk on fire"); }, "Thread exception: disk on fire"},
      {"other", [] { throw 7; }, "Unknown exception in thread"},
  };
  for (const Throw_Case& c : cases) {
    SCOPED_TRACE(c.name);
    kxtest::Captured_Log log("KXThread");
    Test_Thread t([&](Test_Thread&) { c.thrower(); });
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(t.terminate(5000));
    EXPECT_FALSE(t.is_started());
    EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, c.logged));
    EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "thread exit"));
    EXPECT_TRUE(t.start());  // the object can run again
    ASSERT_TRUE(t.terminate(5000));
  }
}

TEST(KXThread, ReportsTheQueueItServes) {
  KXQueue<int> q(16);
  ASSERT_TRUE(q.try_push(1));
  Test_Thread t([](Test_Thread&) {});
  EXPECT_EQ(t.queue_capacity(), 0);
  EXPECT_EQ(t.queue_size(), 0);
  t.set_queue_info(&q);
  EXPECT_EQ(t.queue_capacity(), 16);
  EXPECT_EQ(t.queue_size(), 1);
}

}  // namespace
