/*
 * On each expiry of the base's repeating timer, asks the catalogue to query its down-times, or
 * logs a warning when it was given none.
 */
#include "tessera/hub/query_down_times_timer.h"

#include "tessera/hub/seed_file_stat_source.h"

QueryDownTimesTimer::QueryDownTimesTimer(SeedHostApp& app, Seed_File_Stat_Source* catalogue,
                                         proactor::Proactor* proactor)
    : Repeating_Stat_Timer(app, "seedhost.cid.downtimes.query.interval.seconds", 300, proactor, class_logger()),
      catalogue_(catalogue) {}

void QueryDownTimesTimer::handle_time_out(const ACE_Time_Value&, const void*) {
  KX_LOG_INFO(class_logger(), "begin to query seedfile down-times now.");
  if (catalogue_ == nullptr) {
    KX_LOG_WARN(class_logger(), "no seed-file catalogue to query");
    return;
  }
  // Runs inside the timer callback, so time spent here holds up the event loop.
  catalogue_->query_down_times();
}
