// Catalogue_File_Saver: writes the catalogue file once after a batch of changes. Publishing N
// files therefore rewrites the file about once per delay, not N times. Shutdown flushes it
// before the service reports stopped. A failed save (a full disk, say) is tried again by itself,
// after a pause that starts at a few seconds and rises, until it succeeds, so that what was
// acknowledged reaches the disk once there is room; each new kind of failure is logged once.
#pragma once

#include "platform/logging/log.h"
#include "tessera/catalogue/deferred_write.h"

#include <string>

class SeedFileList;

class Catalogue_File_Saver : public Deferred_Write {
 public:
  KX_CLASS_LOGGER("Catalogue_File_Saver")

  static constexpr int default_delay_seconds = 2;
  // The pause after the first failed save; it doubles after each further one, up to the most.
  static constexpr int first_retry_seconds = 2;
  static constexpr int most_retry_seconds = 16;

  Catalogue_File_Saver(SeedFileList& list, std::string file_name, const ACE_Time_Value& delay,
                       proactor::Proactor* loop = nullptr,
                       const ACE_Time_Value& first_retry = ACE_Time_Value(first_retry_seconds),
                       const ACE_Time_Value& most_retry = ACE_Time_Value(most_retry_seconds));

  // The process-wide saver of the live catalogue and "../dat/seedfiles.dat", on the process's
  // event loop; made on first use.
  static Catalogue_File_Saver& instance();

 private:
  bool save();

  SeedFileList& list_;
  const std::string file_name_;
  int failure_ = 0;  // errno of the save that failed last; 0 once one succeeded
};
