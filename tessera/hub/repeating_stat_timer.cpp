/*
 * Reads the interval, schedules itself on the given or process-wide event loop, and cancels the
 * timer on destruction.
 */
#include "tessera/hub/repeating_stat_timer.h"

#include "platform/proactor/proactor.h"
#include "tessera/core/seed_host_app.h"

#include <cerrno>

Repeating_Stat_Timer::Repeating_Stat_Timer(SeedHostApp& app, const char* interval_key, int default_seconds,
                                           proactor::Proactor* proactor, log4cplus::Logger& logger)
    : Handler(proactor ? proactor : proactor::Proactor::instance()) {
  int seconds = app.get_int(interval_key, default_seconds);
  if (seconds < 1) {
    // A zero interval would run the work on every turn of the event loop.
    KX_LOG_WARN(logger, interval_key << "=" << seconds << " is below 1 s, using " << default_seconds);
    // The default is not checked again, so a derived timer must pass at least 1.
    seconds = default_seconds;
  }
  KX_LOG_INFO(logger, "try to schedule_repeating_timer now.");
  // The constructor's parameter hides the member function proactor(), hence this->.
  timer_id_ = this->proactor()->schedule_repeating_timer(*this, nullptr, ACE_Time_Value(seconds));
}

Repeating_Stat_Timer::~Repeating_Stat_Timer() {
  // The event loop must not keep a timer whose handler is gone; a negative id means there is none
  // to cancel.
  if (timer_id_ >= 0) proactor()->cancel_timer(timer_id_);
}
