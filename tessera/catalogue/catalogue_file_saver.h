// Catalogue_File_Saver: writes the catalogue file once after a batch of changes. Each change
// asks for a save; the first request of a batch arms a one-shot timer, and its expiry writes
// the file once for every request made meanwhile. Publishing N files therefore rewrites the
// file about once per delay, not N times. flush() writes a pending save at once; shutdown
// calls it before the service reports stopped.
//
// Loop thread only (or the thread that runs the loop, before it runs).
#pragma once

#include "platform/logging/log.h"
#include "platform/proactor/handler.h"

#include <ace/Time_Value.h>

#include <string>

class SeedFileList;

namespace proactor {
class Proactor;
}

class Catalogue_File_Saver : public proactor::Handler {
 public:
  KX_CLASS_LOGGER("Catalogue_File_Saver")

  static constexpr int default_delay_seconds = 2;

  Catalogue_File_Saver(SeedFileList& list, std::string file_name, const ACE_Time_Value& delay,
                       proactor::Proactor* loop = nullptr);
  ~Catalogue_File_Saver() override;

  // The process-wide saver of the live catalogue and "../dat/seedfiles.dat", on the process's
  // event loop; made on first use.
  static Catalogue_File_Saver& instance();

  // A change was made: the file is written within the delay.
  void request();
  // Writes a pending save now. True when nothing was pending or the write succeeded; a failed
  // write stays pending, so the next request or flush tries again.
  bool flush();
  bool pending() const { return pending_; }

  void handle_time_out(const ACE_Time_Value& current_time, const void* act) override;

 private:
  proactor::Proactor& loop() const;
  bool save();

  SeedFileList& list_;
  std::string file_name_;
  ACE_Time_Value delay_;
  bool pending_ = false;
  long timer_ = -1;  // the armed timer, -1 when none
};
