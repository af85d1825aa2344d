// A repeating timer of the event loop that runs one operation, exec_task, at a fixed interval,
// and optionally once more when it is started.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/handler.h"

#include <ace/Time_Value.h>

namespace proactor {
class Proactor;
}

class Periodic_Task : public proactor::Handler {
 public:
  // The task's timers run on `proactor`; none means the process-wide one.
  Periodic_Task(const ACE_Time_Value& interval, bool run_at_start, proactor::Proactor* proactor = nullptr);
  // Leaves the timer alone: callers stop the task first (a destroyed handler's timer is dropped).
  ~Periodic_Task() override;

  // Schedules the repeating timer, first expiry one interval from now; then, when the task runs
  // at start, runs exec_task at once on the caller's thread (also when scheduling failed).
  // Only on an unscheduled task. Call on the event-loop thread, or before the loop runs.
  void start();
  // Cancels the timer. A task that is not scheduled (never started, or its start failed) is
  // left as it is.
  void stop();

  bool scheduled() const { return t_id_ != -1; }
  const ACE_Time_Value& interval() const { return interval_; }

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 protected:
  // Runs on the event-loop thread at every expiry; must return promptly.
  virtual void exec_task() = 0;

 private:
  KX_CLASS_LOGGER("Periodic_Task")

  proactor::Proactor& loop() const;

  ACE_Time_Value interval_;
  long t_id_ = -1;  // the loop's timer id, -1 while not scheduled
  bool run_at_start_;
};
