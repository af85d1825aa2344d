// Catalogue_File_Saver: writes the catalogue file once after a batch of changes. Publishing N
// files therefore rewrites the file about once per delay, not N times. Shutdown flushes it
// before the service reports stopped. A failed write stays pending until the next request.
#pragma once

#include "tessera/catalogue/deferred_write.h"

#include <string>

class SeedFileList;

class Catalogue_File_Saver : public Deferred_Write {
 public:
  static constexpr int default_delay_seconds = 2;

  Catalogue_File_Saver(SeedFileList& list, std::string file_name, const ACE_Time_Value& delay,
                       proactor::Proactor* loop = nullptr);

  // The process-wide saver of the live catalogue and "../dat/seedfiles.dat", on the process's
  // event loop; made on first use.
  static Catalogue_File_Saver& instance();
};
