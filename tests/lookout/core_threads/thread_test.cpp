/*
 * Checks the life cycle of the thread base class with subclasses whose run waits, throws or stops
 * itself. start launches run on a new thread, signal_stop sets the stop event that wait_stop
 * watches, and stop sets it and waits for the end. One object can run many times, but only one run
 * at a time. An exception that leaves run is logged and ends the thread like a normal return.
 */
#include "lookout/core/thread.h"

#include "tests/support/captured_log.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <stdexcept>

namespace {

// Runs until asked to stop, counting its runs.
class Waiting_Thread : public thread {
 public:
  std::atomic<int> runs{0};

 protected:
  void run() override {
    ++runs;
    // wait_stop gives false when the 50 ms pass and true once a stop is asked, so the empty body
    // simply waits again.
    while (!wait_stop(std::chrono::milliseconds(50))) {
    }
  }
};

template <class What>
std::string logic_error_text(What&& what) {
  try {
    what();
  } catch (const std::logic_error& e) {
    return e.what();
  }
  return "no exception";
}

TEST(Thread, SecondStartThrowsWhileRunningAndWorksAfterTheEnd) {
  Waiting_Thread t;
  EXPECT_TRUE(t.is_finished());
  ASSERT_TRUE(t.start());
  EXPECT_FALSE(t.is_finished());
  EXPECT_EQ(logic_error_text([&] { t.start(); }), "last thread not stopped, now startanother thread at one thread obj");
  t.stop();
  EXPECT_TRUE(t.is_finished());
  ASSERT_TRUE(t.start());  // the stop event is reset by the new start
  // The count reaches 2 as soon as run is entered. The check after it, that the thread is still
  // going, tells that the old stop request is gone.
  ASSERT_TRUE(kxtest::wait_for([&] { return t.runs == 2; }));
  EXPECT_FALSE(t.is_finished());
  t.stop();
}

TEST(Thread, NeverStartedObject) {
  Waiting_Thread t;
  t.stop();  // returns at once
  // Unlike stop, signal_stop treats an object that was never started as a misuse and throws.
  EXPECT_EQ(logic_error_text([&] { t.signal_stop(); }), "try to stop a unstart thread");
  EXPECT_TRUE(t.is_finished());
}

class Throwing_Thread : public thread {
 public:
  explicit Throwing_Thread(bool standard) : standard_(standard) {}

 protected:
  void run() override {
    if (standard_) throw std::runtime_error("boom");
    // An int is not a std::exception, so only a catch-all handler in the base class can keep it
    // from ending the process.
    throw 42;
  }

 private:
  bool standard_;
};

TEST(Thread, ThrowingRunEndsQuietly) {
  kxtest::Captured_Log log("thread");
  for (bool standard : {true, false}) {
    Throwing_Thread t(standard);
    ASSERT_TRUE(t.start());
    ASSERT_TRUE(kxtest::wait_for([&] { return t.is_finished(); }));
    t.stop();
  }
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "boom"));
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "unknown type"));
}

TEST(Thread, DestroyingARunningObjectStopsIt) {
  auto t = std::make_unique<Waiting_Thread>();
  ASSERT_TRUE(t->start());
  // Waiting for the run to begin makes sure that the destructor meets a live thread.
  ASSERT_TRUE(kxtest::wait_for([&] { return t->runs == 1; }));
  t.reset();  // no std::terminate: the thread is stopped and joined
}

// The poller ends itself by signalling its own stop event.
class Self_Stopping_Thread : public thread {
 protected:
  void run() override {
    signal_stop();
    // The stop was signalled before this wait began, so the event must keep its state; otherwise
    // the thread would sit here for an hour.
    wait_stop(std::chrono::hours(1));
  }
};

TEST(Thread, RunMaySignalItsOwnStop) {
  Self_Stopping_Thread t;
  ASSERT_TRUE(t.start());
  ASSERT_TRUE(kxtest::wait_for([&] { return t.is_finished(); }));
  t.stop();
}

}  // namespace
