// The event loop's timers: one-shot and repeating, ordered by expiry, keyed by an id that is
// never reused.
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <utility>

namespace proactor {

class Timer_Queue {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs one expiry; answers false when the timer has no one to tell any more (its handler
  // is gone), which ends a repeating timer.
  using Callback = std::function<bool()>;

  // interval zero: one-shot. Returns the timer id (>= 0).
  long schedule(Clock::duration delay, Clock::duration interval, const void* owner, const void* act,
                Callback callback);
  // true when the timer was scheduled; it will not fire any more. act receives its act.
  bool cancel(long id, const void** act = nullptr);
  // Cancels every timer of owner; returns how many.
  int cancel_owner(const void* owner);
  // Milliseconds until the earliest expiry, rounded up; -1 when no timer is scheduled.
  int ms_until_next(Clock::time_point now) const;
  // Fires every timer due at now that was scheduled before this call. A timer scheduled or
  // cancelled by a callback takes effect at once.
  void expire(Clock::time_point now);
  bool empty() const { return timers_.empty(); }

 private:
  struct Timer {
    Clock::time_point due;
    Clock::duration interval;
    const void* owner;
    const void* act;
    Callback callback;
  };
  long next_id_ = 0;
  std::map<long, Timer> timers_;
  std::set<std::pair<Clock::time_point, long>> order_;  // (due, id)
};

}  // namespace proactor
