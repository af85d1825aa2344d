// Repeating_Stat_Timer: base of the statistics timers, a handler of the event loop that schedules
// itself as a repeating timer whose interval (seconds) is a setting.
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/handler.h"

class SeedHostApp;

class Repeating_Stat_Timer : public proactor::Handler {
 public:
  ~Repeating_Stat_Timer() override;
  long timer_id() const { return timer_id_; }

 protected:
  // Logs INFO "try to schedule_repeating_timer now." to `logger` and schedules the timer; the
  // first expiry comes one interval from now. An interval below 1 s takes the default (logged).
  Repeating_Stat_Timer(SeedHostApp& app, const char* interval_key, int default_seconds, proactor::Proactor* proactor,
                       log4cplus::Logger& logger);

 private:
  long timer_id_ = -1;
};
