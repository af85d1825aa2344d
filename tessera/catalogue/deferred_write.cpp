/*
 * The timer id and the pending flag hold the whole state. Each path to the write goes through
 * run(), which decides from the write's result whether the request stays open, and each first
 * marks the timer as unarmed, so that arm(), which ignores calls while a timer stands, can start a
 * new one.
 */
#include "tessera/catalogue/deferred_write.h"

#include "platform/proactor/proactor.h"

#include <algorithm>

Deferred_Write::Deferred_Write(std::function<bool()> write, const ACE_Time_Value& delay,
                               const ACE_Time_Value& retry_delay, proactor::Proactor* loop,
                               const ACE_Time_Value& most_retry_delay)
    : proactor::Handler(loop),
      write_(std::move(write)),
      delay_(delay),
      retry_delay_(retry_delay),
      most_retry_delay_(std::max(retry_delay, most_retry_delay)),
      next_retry_delay_(retry_delay) {}

Deferred_Write::~Deferred_Write() { disarm(); }

proactor::Proactor& Deferred_Write::loop() const {
  return proactor() != nullptr ? *proactor() : *proactor::Proactor::instance();
}

void Deferred_Write::arm(const ACE_Time_Value& after) {
  if (timer_ < 0) timer_ = loop().schedule_timer(*this, nullptr, after);
}

void Deferred_Write::disarm() {
  if (timer_ >= 0) loop().cancel_timer(timer_);
  timer_ = -1;
}

void Deferred_Write::request() {
  pending_ = true;
  arm(delay_);
}

bool Deferred_Write::flush() {
  disarm();
  return !pending_ || run();
}

bool Deferred_Write::write_now() {
  disarm();
  return run();
}

void Deferred_Write::handle_time_out(const ACE_Time_Value&, const void*) {
  // The one-shot timer is spent; with its old id kept, the arm() below would do nothing and the
  // retry would be lost.
  timer_ = -1;
  if (!pending_ || run() || retry_delay_ == ACE_Time_Value::zero) return;
  arm(next_retry_delay_);
  // With a retry delay of 5 s and a most of 30 s the waits are 5, 10, 20, 30, 30; with no most
  // given they stay at 5.
  next_retry_delay_ = std::min(next_retry_delay_ * 2.0, most_retry_delay_);
}

bool Deferred_Write::run() {
  pending_ = !write_();
  if (!pending_) next_retry_delay_ = retry_delay_;
  return !pending_;
}
