// DumpP2PStatHandler: a repeating timer of the event loop (`seedhost.p2pstat.dump.interval.seconds`,
// default 30) that writes the seed-file session statistics when they are enabled and watches
// that the download-count thread is alive.
#pragma once

#include "platform/logging/log.h"
#include "tessera/hub/repeating_stat_timer.h"

#include <ctime>
#include <functional>
#include <string>

class CIDDownTimesHandler;
class SeedHostApp;
class Seed_File_Stat_Source;

class DumpP2PStatHandler : public Repeating_Stat_Timer {
 public:
  // Reads its settings and schedules itself; the first tick comes one interval after
  // construction. The catalogue (none: no session statistics) and the handler must outlive the
  // timer.
  DumpP2PStatHandler(SeedHostApp& app, Seed_File_Stat_Source* catalogue, CIDDownTimesHandler& down_times,
                     proactor::Proactor* proactor = nullptr);

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

  // Replaces the wall clock (seconds since 1970) of the watchdog.
  void set_clock(std::function<std::time_t()> clock) { clock_ = std::move(clock); }

 private:
  KX_CLASS_LOGGER("DumpP2PStatHandler")

  void write_session_stat();
  void watch_down_times_thread();

  Seed_File_Stat_Source* catalogue_;
  CIDDownTimesHandler& down_times_;
  bool session_stat_enabled_;
  std::string session_stat_prefix_;
  bool session_stat_inactive_;
  bool dump_block_score_;
  int watchdog_base_;
  std::function<std::time_t()> clock_;
};
