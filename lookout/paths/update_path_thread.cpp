/*
 * Runs real counts one folder after another for their effect on the snapshot rows; the returned
 * numbers are dropped.
 */
#include "lookout/paths/update_path_thread.h"

#include "lookout/core/ui_sink.h"
#include "lookout/paths/publish_path_manager.h"

// Stops the thread while paths_, which run() reads, still exists.
CUpdatePathThread::~CUpdatePathThread() { stop(); }

void CUpdatePathThread::run() {
  if (!ui_sink::present()) return;
  for (const std::string& dir : paths_) {
    if (stop_requested()) return;
    manager_.get_path_file_count(dir, true, [this] { return stop_requested(); });
  }
  if (stop_requested()) return;
  // Guarded: a window that went meanwhile is not called.
  ui_sink::refresh_path_info();
}
