// QueryDownTimesTimer: a repeating timer of the event loop that starts the catalogue's
// down-times query (`seedhost.cid.downtimes.query.interval.seconds`, default 300).
#pragma once

#include "platform/logging/log.h"
#include "tessera/hub/repeating_stat_timer.h"

class SeedHostApp;
class Seed_File_Stat_Source;

class QueryDownTimesTimer : public Repeating_Stat_Timer {
 public:
  // Schedules itself; the first query comes one interval after construction. The catalogue (none:
  // each tick only logs that there is none) must outlive the timer.
  QueryDownTimesTimer(SeedHostApp& app, Seed_File_Stat_Source* catalogue, proactor::Proactor* proactor = nullptr);

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  KX_CLASS_LOGGER("QueryDownTimesTimer")

  Seed_File_Stat_Source* catalogue_;
};
