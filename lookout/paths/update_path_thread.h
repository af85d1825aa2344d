// CUpdatePathThread: recounts chosen folders from the disk (refreshing their snapshot rows) and
// then has the main window refresh its counts through the UI sink. Nothing runs when no window
// is registered; a stop request ends the walk between files, and the window is not called then.
#pragma once

#include "lookout/core/thread.h"
#include "platform/logging/log.h"

#include <string>
#include <vector>

class CPublishPathManager;

class CUpdatePathThread : public thread {
 public:
  KX_CLASS_LOGGER("CUpdatePathThread")

  explicit CUpdatePathThread(CPublishPathManager& manager) : manager_(manager) {}
  ~CUpdatePathThread() override;

  // Replaces the folder list; only while no recount runs (the next start publishes it).
  void set_paths(std::vector<std::string> paths) { paths_ = std::move(paths); }

 protected:
  void run() override;

 private:
  CPublishPathManager& manager_;
  std::vector<std::string> paths_;  // kept after a run
};
