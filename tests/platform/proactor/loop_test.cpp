// The loop itself: ending it, timers and posted completions.
#include "loopback.h"

#include "platform/proactor/proactor.h"

#include <gtest/gtest.h>

#include <atomic>
#include <csignal>
#include <future>
#include <thread>
#include <vector>

using proactor::Proactor;
using looptest::run_for;
using looptest::run_until;

namespace {

// The act is stored before on_fire is called, so a callback that looks at acts.size() already
// counts its own expiry.
struct Timer_Recorder : proactor::Handler {
  std::vector<const void*> acts;
  std::function<void(Timer_Recorder&)> on_fire;
  void handle_time_out(const ACE_Time_Value&, const void* act) override {
    acts.push_back(act);
    if (on_fire) on_fire(*this);
  }
};

// Runs the loop on this thread with trigger started beside it; false when the loop had to be
// ended by the watchdog after ten seconds.
bool loop_returns(Proactor& p, const std::function<void()>& trigger) {
  std::promise<void> finished;
  std::thread watchdog([&, f = finished.get_future()]() mutable {
    if (f.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
      p.end_event_loop();
    }
  });
  std::thread t(trigger);
  auto start = std::chrono::steady_clock::now();
  p.run_event_loop();
  // The limit lies below the watchdog's ten seconds, so a loop that only the watchdog ended always
  // counts as late.
  bool in_time = std::chrono::steady_clock::now() - start < std::chrono::seconds(9);
  // Releases the watchdog at once; otherwise the join below would sit out the rest of its ten
  // seconds.
  finished.set_value();
  t.join();
  watchdog.join();
  return in_time;
}

// A signal handler receives nothing but the signal number, so the loop to end is passed through
// this global. It must be set before the handler is installed.
Proactor* signalled_proactor = nullptr;
extern "C" void end_on_signal(int) { signalled_proactor->end_event_loop(); }

}  // namespace

// An end request is remembered, not lost, when no loop is running yet: the later run must return
// without waiting for anything.
TEST(ProactorLoop, EndRequestedBeforeRunReturnsAtOnce) {
  Proactor p;
  p.end_event_loop();
  EXPECT_TRUE(loop_returns(p, [] {}));
  EXPECT_TRUE(p.event_loop_done());
  // It stays ended until reset; after a reset the loop runs again.
  Timer_Recorder r;
  p.reset_event_loop();
  p.schedule_timer(r, nullptr, ACE_Time_Value::zero);
  ASSERT_TRUE(run_until(p, [&] { return r.acts.size() == 1; }));
}

TEST(ProactorLoop, EndFromAnotherThreadWakesTheWaitingLoop) {
  Proactor p;
  Timer_Recorder r;
  p.schedule_timer(r, nullptr, ACE_Time_Value(3600));  // the loop has nothing else to wake it
  EXPECT_TRUE(loop_returns(p, [&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    p.end_event_loop();
  }));
  EXPECT_TRUE(r.acts.empty());
}

TEST(ProactorLoop, EndFromSignalHandler) {
  Proactor p;
  signalled_proactor = &p;
  struct sigaction sa {}, old {};
  sa.sa_handler = end_on_signal;
  sigemptyset(&sa.sa_mask);
  // The handler is in place before the trigger thread starts, because SIGTERM's default action
  // would kill the whole test process.
  ASSERT_EQ(sigaction(SIGTERM, &sa, &old), 0);
  EXPECT_TRUE(loop_returns(p, [] {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::kill(::getpid(), SIGTERM);
  }));
  // Puts the earlier handler back, so a later SIGTERM does not reach through the global to a
  // Proactor that no longer exists.
  sigaction(SIGTERM, &old, nullptr);
}

// The timers are scheduled latest first, so firing in scheduling order would give c, b, a and
// fail. The acts are only compared as addresses.
TEST(ProactorTimers, ScheduledBeforeTheLoopRunsFireInOrderWithTheirActs) {
  Proactor p;
  Timer_Recorder r;
  int a = 0, b = 0, c = 0;
  p.schedule_timer(r, &c, ACE_Time_Value(0, 40000));
  p.schedule_timer(r, &b, ACE_Time_Value(0, 20000));
  p.schedule_timer(r, &a, ACE_Time_Value::zero);
  ASSERT_TRUE(run_until(p, [&] { return r.acts.size() == 3; }));
  EXPECT_EQ(r.acts, (std::vector<const void*>{&a, &b, &c}));
}

TEST(ProactorTimers, RepeatingTimerFiresUntilCancelled) {
  Proactor p;
  Timer_Recorder r;
  long id = p.schedule_repeating_timer(r, &r, ACE_Time_Value(0, 5000));
  ASSERT_GE(id, 0);
  r.on_fire = [&](Timer_Recorder& self) {
    // Cancels from inside the timer's own third expiry. The result 1 shows that a repeating timer
    // still counts as active while its handler runs.
    if (self.acts.size() == 3) {
      EXPECT_EQ(p.cancel_timer(id), 1);
    }
  };
  ASSERT_TRUE(run_until(p, [&] { return r.acts.size() >= 3; }));
  // Fifty milliseconds would be time for about ten more expiries at the 5 ms period.
  run_for(p, 50);
  EXPECT_EQ(r.acts.size(), 3u);
  EXPECT_EQ(p.cancel_timer(id), 0);
}

// In the sibling case both timers have the same due time, so both may already be due when the
// first one fires and cancels the second. The second must still not be delivered.
TEST(ProactorTimers, CancelledTimerNeverFires) {
  struct Case {
    const char* name;
    bool cancel_from_sibling;  // cancelled by a timer due in the same turn, else before running
  };
  for (Case c : {Case{"before the loop runs", false}, Case{"by a timer due in the same turn", true}}) {
    SCOPED_TRACE(c.name);
    Proactor p;
    Timer_Recorder first, second;
    ACE_Time_Value due(0, 20000);
    p.schedule_timer(first, nullptr, due);
    long victim = p.schedule_timer(second, nullptr, due);
    // Starts non-null, so the null expected below, the act given when scheduling, must have been
    // written by cancel_timer.
    const void* act = &first;
    if (c.cancel_from_sibling) {
      first.on_fire = [&](Timer_Recorder&) { EXPECT_EQ(p.cancel_timer(victim), 1); };
    } else {
      EXPECT_EQ(p.cancel_timer(victim, &act), 1);
      EXPECT_EQ(act, nullptr);
    }
    ASSERT_TRUE(run_until(p, [&] { return first.acts.size() == 1; }));
    run_for(p, 50);
    EXPECT_TRUE(second.acts.empty());
  }
}

TEST(ProactorTimers, ZeroDelayTimerFromATimerRunsOnALaterTurn) {
  Proactor p;
  Timer_Recorder r;
  // Each expiry schedules the next at zero delay: were they run in the same pass, the loop
  // would never come back to end itself.
  r.on_fire = [&](Timer_Recorder& self) {
    if (self.acts.size() < 1000) p.schedule_timer(self, nullptr, ACE_Time_Value::zero);
  };
  p.schedule_timer(r, nullptr, ACE_Time_Value::zero);
  ASSERT_TRUE(run_until(p, [&] { return r.acts.size() == 1000; }));
}

TEST(ProactorTimers, TimersOfADestroyedHandlerAreDropped) {
  Proactor p;
  auto gone = std::make_unique<Timer_Recorder>();
  Timer_Recorder witness;
  p.schedule_timer(*gone, nullptr, ACE_Time_Value(0, 10000));
  p.schedule_repeating_timer(*gone, nullptr, ACE_Time_Value(0, 5000));
  // Due after the dropped one-shot and after several periods of the dropped repeating timer, so
  // its firing shows that their times have passed.
  p.schedule_timer(witness, nullptr, ACE_Time_Value(0, 30000));
  gone.reset();
  ASSERT_TRUE(run_until(p, [&] { return witness.acts.size() == 1; }));  // ASan reports any delivery
}

TEST(ProactorTimers, CancelByHandlerCancelsAllOfItsTimers) {
  Proactor p;
  Timer_Recorder r, other;
  p.schedule_timer(r, nullptr, ACE_Time_Value(0, 10000));
  p.schedule_repeating_timer(r, nullptr, ACE_Time_Value(0, 10000));
  p.schedule_timer(other, nullptr, ACE_Time_Value(0, 20000));
  // Counts both the one-shot and the repeating timer; the timer of the other handler is untouched
  // and fires below.
  EXPECT_EQ(p.cancel_timer(r), 2);
  ASSERT_TRUE(run_until(p, [&] { return other.acts.size() == 1; }));
  run_for(p, 30);
  EXPECT_TRUE(r.acts.empty());
}

namespace {

struct Counted : proactor::Completion {
  Counted(std::atomic<int>& count, std::thread::id loop, std::atomic<int>& wrong)
      : count_(count), loop_(loop), wrong_(wrong) {}
  void complete() override {
    // Counted before count_ goes up, so once the test sees the full count, every wrong-thread call
    // has been recorded too.
    if (std::this_thread::get_id() != loop_) ++wrong_;
    ++count_;
  }
  std::atomic<int>& count_;
  std::thread::id loop_;
  std::atomic<int>& wrong_;
};

}  // namespace

TEST(ProactorPost, CompletionsPostedFromManyThreadsAllArriveOnTheLoopThread) {
  Proactor p;
  std::atomic<int> count{0}, wrong{0};
  auto me = std::this_thread::get_id();
  p.post_completion(std::make_unique<Counted>(count, me, wrong));  // before the loop runs
  constexpr int threads = 4, per_thread = 500;
  std::vector<std::thread> posters;
  for (int t = 0; t < threads; ++t) {
    posters.emplace_back([&] {
      for (int i = 0; i < per_thread; ++i) p.post_completion(std::make_unique<Counted>(count, me, wrong));
    });
  }
  // The loop runs while the threads are still posting, so wake-ups and posts overlap. The total is
  // 4 * 500 plus the one posted early, 2001.
  bool all = run_until(p, [&] { return count == threads * per_thread + 1; });
  // Joined before any check: destroying a thread that is still joinable would terminate the
  // program.
  for (auto& t : posters) t.join();
  EXPECT_TRUE(all) << count;
  EXPECT_EQ(wrong, 0);
}
