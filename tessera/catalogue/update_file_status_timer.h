// UpdateFileStatusTimer: a repeating timer on the service thread that updates the status of
// every file of the catalogue (closing idle files, moving upload windows on) and then rewrites
// the catalogue's snapshot file for the operator. Settings: the interval,
// seedhost.file.status.update.interval.seconds (180), and the snapshot file,
// seedhost.seedfile.list.snapshot ("../stat/snapshot_seedfiles"; empty writes none).
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/handler.h"

#include <cstdint>
#include <string>

class SeedFileList;
class SeedHostApp;

namespace proactor {
class Proactor;
}

class UpdateFileStatusTimer : public proactor::Handler {
 public:
  KX_CLASS_LOGGER("UpdateFileStatusTimer")

  static constexpr std::int32_t default_interval_seconds = 180;

  // Reads the settings and schedules itself; the timer runs until the object is destroyed.
  explicit UpdateFileStatusTimer(SeedHostApp& app, SeedFileList& list, proactor::Proactor* loop = nullptr);
  // On the live catalogue and the process's event loop.
  explicit UpdateFileStatusTimer(SeedHostApp& app);
  ~UpdateFileStatusTimer() override;

  std::int32_t interval() const { return interval_; }

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  SeedFileList& list_;
  std::int32_t interval_;
  std::string snapshot_file_;
};
