// Deferred_Write: one write for a batch of changes. Each change asks for the write; the first
// request of a batch arms a one-shot timer on the loop, and its expiry runs the write once for
// every request made meanwhile. flush() runs a pending write at once. A failed write stays
// pending: with a retry delay the timer is armed again after it (the delay doubling after each
// failure up to the most, when one is given), otherwise the next request or flush tries again.
//
// Loop thread only (or the thread that runs the loop, before it runs).
#pragma once

#include "platform/proactor/handler.h"

#include <ace/Time_Value.h>

#include <functional>

namespace proactor {
class Proactor;
}

class Deferred_Write : public proactor::Handler {
 public:
  Deferred_Write(std::function<bool()> write, const ACE_Time_Value& delay, const ACE_Time_Value& retry_delay,
                 proactor::Proactor* loop = nullptr, const ACE_Time_Value& most_retry_delay = ACE_Time_Value::zero);
  ~Deferred_Write() override;

  // A change was made: the write runs within the delay.
  void request();
  // Runs a pending write now. True when nothing was pending or the write succeeded.
  bool flush();
  // Runs the write now whether or not a change asked for it. True when it succeeded; a failure
  // stays pending like any other.
  bool write_now();
  bool pending() const { return pending_; }

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  proactor::Proactor& loop() const;
  void arm(const ACE_Time_Value& after);
  void disarm();
  bool run();

  std::function<bool()> write_;
  ACE_Time_Value delay_;
  ACE_Time_Value retry_delay_;
  ACE_Time_Value most_retry_delay_;
  ACE_Time_Value next_retry_delay_;  // after the next failure of a timed write
  bool pending_ = false;
  long timer_ = -1;  // the armed timer, -1 when none
};
