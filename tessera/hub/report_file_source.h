// What the report sender needs of the seed-file catalogue: the loaded files (every record whose
// mid is not -2) in catalogue order, read safely from the report thread.
#pragma once

#include "tessera/hub/report_quma_rc_cmd.h"

#include <vector>

class Report_File_Source {
 public:
  virtual ~Report_File_Source() = default;
  virtual std::vector<Report_Resource> get_loaded_files() = 0;
};
