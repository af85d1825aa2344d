#include "tessera/hub/dump_p2p_stat_handler.h"

#include "tessera/core/seed_host_app.h"
#include "tessera/hub/cid_down_times_handler.h"
#include "tessera/hub/daily_stat_file.h"
#include "tessera/hub/seed_file_stat_source.h"

#include <unistd.h>

#include <cstdint>

DumpP2PStatHandler::DumpP2PStatHandler(SeedHostApp& app, Seed_File_Stat_Source* catalogue,
                                       CIDDownTimesHandler& down_times, proactor::Proactor* proactor)
    : Repeating_Stat_Timer(app, "seedhost.p2pstat.dump.interval.seconds", 30, proactor, class_logger()),
      catalogue_(catalogue),
      down_times_(down_times),
      session_stat_enabled_(app.get_int("seedhost.seedfile.session.stat.enabled", 0) == 1),
      session_stat_prefix_(app.get_string("seedhost.seedfile.session.stat.file", "../stat/seedfile_session_stat_")),
      session_stat_inactive_(app.get_int("seedhost.seedfile.session.stat.inactive", 0) == 1),
      dump_block_score_(app.get_int("seedhost.seedfile.dump.block.score", 1) == 1),
      watchdog_base_(app.get_int("seedhost.cid.downtimes.action.queue.empty.waitms", 3000)),
      clock_([] { return std::time(nullptr); }) {}

void DumpP2PStatHandler::handle_time_out(const ACE_Time_Value&, const void*) {
  KX_LOG_INFO(class_logger(), "dump p2p stat now.");
  // This build keeps no upload statistics of its own to dump.
  KX_LOG_WARN(class_logger(), "dump p2p stat failed!");
  if (session_stat_enabled_) write_session_stat();
  watch_down_times_thread();
}

void DumpP2PStatHandler::write_session_stat() {
  if (session_stat_prefix_.empty()) {
    KX_LOG_WARN(class_logger(), "seedfile session stat filename is empty!");
    return;
  }
  if (catalogue_ == nullptr) {
    KX_LOG_WARN(class_logger(), "no seed-file catalogue to write session statistics of");
    return;
  }
  const int fd = open_daily_stat_file(session_stat_prefix_, clock_(), class_logger());
  if (fd < 0) return;
  catalogue_->write_session_stat(fd, session_stat_inactive_, dump_block_score_);
  if (::write(fd, "\n", 1) != 1) KX_LOG_WARN(class_logger(), "write seedfile session stat file failed, errno=" << errno);
  ::close(fd);
}

void DumpP2PStatHandler::watch_down_times_thread() {
  if (watchdog_base_ <= 0) return;
  const std::uint64_t last = down_times_.last_active_time();
  const auto now = static_cast<std::int64_t>(clock_());
  // The threshold base is in milliseconds of pop wait, but the comparison is in seconds: with the
  // default 3000 a thread counts as stalled after 15000 seconds.
  const std::int64_t silent = now - static_cast<std::int64_t>(last);
  if (last > 0 && silent > 5LL * watchdog_base_) {
    KX_LOG_WARN(class_logger(), "!! StatHub handler is not running now (sleep " << silent
                                                                              << " seconds), try to restart it now.");
    // A thread that still runs (stuck in one action) is left alone: a second thread on the same
    // queue and list would race with it.
    if (down_times_.is_started()) {
      KX_LOG_WARN(class_logger(), "StatHub handler thread has not ended; it is not started a second time.");
    } else {
      down_times_.start(true);
    }
    return;
  }
  KX_LOG_INFO(class_logger(), "StatHub handler is running now.");
}
