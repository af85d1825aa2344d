// Idle_Timer: the idle time-out of one listener session. Armed when the session opens and again
// whenever the connection shows life; when it fires, the session's handle_time_out closes the
// connection. Event-loop thread only.
#pragma once

#include "platform/proactor/handler.h"
#include "platform/proactor/proactor.h"

#include <chrono>

class Idle_Timer {
 public:
  Idle_Timer(proactor::Handler& session, std::chrono::milliseconds timeout) : session_(session), timeout_(timeout) {}
  ~Idle_Timer() { cancel(); }
  Idle_Timer(const Idle_Timer&) = delete;
  Idle_Timer& operator=(const Idle_Timer&) = delete;

  // (Re)starts the time-out.
  void arm() {
    cancel();
    const auto ms = timeout_.count();
    id_ = loop().schedule_timer(session_, nullptr,
                                ACE_Time_Value(ms / 1000, static_cast<suseconds_t>(ms % 1000) * 1000));
  }
  void cancel() {
    if (id_ != -1) loop().cancel_timer(id_);
    id_ = -1;
  }
  // Called by the session when the time-out fired.
  void fired() { id_ = -1; }
  std::chrono::milliseconds timeout() const { return timeout_; }

 private:
  proactor::Proactor& loop() {
    return session_.proactor() != nullptr ? *session_.proactor() : *proactor::Proactor::instance();
  }

  proactor::Handler& session_;
  std::chrono::milliseconds timeout_;
  long id_ = -1;
};
