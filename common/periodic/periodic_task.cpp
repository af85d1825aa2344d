/*
 * start() puts the object on the loop's timer queue, each expiry comes back through
 * handle_time_out to exec_task, and stop() takes it off again, with t_id_ as the one record of
 * whether a timer exists.
 */
#include "common/periodic/periodic_task.h"

#include "platform/proactor/proactor.h"

#include <cerrno>

Periodic_Task::Periodic_Task(const ACE_Time_Value& interval, bool run_at_start, proactor::Proactor* proactor)
    : proactor::Handler(proactor), interval_(interval), run_at_start_(run_at_start) {}

Periodic_Task::~Periodic_Task() = default;

proactor::Proactor& Periodic_Task::loop() const {
  return proactor() != nullptr ? *proactor() : *proactor::Proactor::instance();
}

void Periodic_Task::start() {
  // A second start would overwrite the id, and the first timer could no longer be cancelled.
  KX_ASSERT(t_id_ == -1);
  t_id_ = loop().schedule_repeating_timer(*this, nullptr, interval_);
  if (t_id_ < 0) {
    // Folded to exactly -1, the value that stop() and scheduled() test for.
    t_id_ = -1;
    KX_LOG_WARN(class_logger(), "[" << this << "]periodic task start failed. errno=" << errno);
  } else {
    KX_LOG_DEBUG(class_logger(), "[" << this << "]periodic task start. id=" << t_id_);
  }
  // t_id_ is settled by now, so exec_task may call stop() here.
  if (run_at_start_) exec_task();
}

void Periodic_Task::stop() {
  if (t_id_ == -1) return;
  int result = loop().cancel_timer(t_id_);
  KX_ASSERT_LOG(result == 1);
  KX_LOG_DEBUG(class_logger(), "[" << this << "]periodic task stop. id=" << t_id_);
  t_id_ = -1;
}

void Periodic_Task::handle_time_out(const ACE_Time_Value&, const void*) {
  KX_LOG_DEBUG(class_logger(), "[" << this << "]periodic task exec. id=" << t_id_);
  exec_task();
}
