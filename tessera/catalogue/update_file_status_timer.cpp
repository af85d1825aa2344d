/*
 * Arms a repeating timer on construction and does the periodic work in handle_time_out. Each
 * firing updates the file states in the list first and dumps the snapshot after that, so the dump
 * follows the update. The list is held by reference and must outlive the timer.
 */
#include "tessera/catalogue/update_file_status_timer.h"

#include "platform/proactor/proactor.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/core/seed_host_app.h"

#include <cstdio>

UpdateFileStatusTimer::UpdateFileStatusTimer(SeedHostApp& app, SeedFileList& list, proactor::Proactor* loop)
    : proactor::Handler(loop),
      list_(list),
      interval_(app.get_int("seedhost.file.status.update.interval.seconds", default_interval_seconds)),
      snapshot_file_(app.get_string("seedhost.seedfile.list.snapshot", "../stat/snapshot_seedfiles")) {
  // An interval below a second would make the timer fire on every turn of the loop.
  if (interval_ < 1) {
    KX_LOG_WARN(class_logger(), "seedhost.file.status.update.interval.seconds=" << interval_ << " is no interval, "
                                    << default_interval_seconds << " is used");
    interval_ = default_interval_seconds;
  }
  // The loop must be set before scheduling; the destructor cancels through the same one.
  if (loop == nullptr) proactor(proactor::Proactor::instance());
  proactor()->schedule_repeating_timer(*this, nullptr, ACE_Time_Value(interval_));
  KX_LOG_INFO(class_logger(), "try to schedule_repeating_timer now.");
}

UpdateFileStatusTimer::UpdateFileStatusTimer(SeedHostApp& app) : UpdateFileStatusTimer(app, live_seedfile_list()) {}

// Without the cancel the loop could still call a destroyed handler.
UpdateFileStatusTimer::~UpdateFileStatusTimer() { proactor()->cancel_timer(*this); }

void UpdateFileStatusTimer::handle_time_out(const ACE_Time_Value&, const void*) {
  KX_LOG_INFO(class_logger(), "try to update seedfile-list status now.");
  list_.update_file_status();
  if (snapshot_file_.empty()) return;
  std::FILE* out = std::fopen(snapshot_file_.c_str(), "w");
  if (out == nullptr) {
    KX_LOG_WARN(class_logger(), "can not open seedfile list snapshot file '" << snapshot_file_ << "' in write mode!");
    return;
  }
  const bool written = list_.dump_snapshot(out);
  // fclose runs even after a failed dump, and its result counts too, because buffered data may
  // reach the file, or fail to, only there.
  if (std::fclose(out) != 0 || !written) {
    KX_LOG_WARN(class_logger(), "failed to write seedfile list snapshot file '" << snapshot_file_ << "'");
  }
}
