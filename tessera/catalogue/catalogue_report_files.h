// The report sender's view of the catalogue: the CID, GCID and size of every loaded file (mid
// not -2), in catalogue order, copied under the catalogue's lock.
#pragma once

#include "tessera/hub/report_file_source.h"

class SeedFileList;

class Catalogue_Report_Files : public Report_File_Source {
 public:
  explicit Catalogue_Report_Files(SeedFileList& list) : list_(list) {}

  std::vector<Report_Resource> get_loaded_files() override;

 private:
  SeedFileList& list_;
};
