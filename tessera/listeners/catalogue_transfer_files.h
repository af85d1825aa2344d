// The transfer hand-off's view of the seed-file catalogue: copies of the loaded files taken under
// the catalogue's lock, and the ".qcid" record of a file in the record folder that the settings
// name (`system.file.path`), completed with its block ids when they are missing.
#pragma once

#include "tessera/listeners/transfer_file_source.h"

class SeedFileList;

class Catalogue_Transfer_Files : public Transfer_File_Source {
 public:
  explicit Catalogue_Transfer_Files(SeedFileList& list) : list_(list) {}

  void get_loaded_files(std::vector<Transfer_Seed_File>& files) override;
  std::string qcid_path(const std::string& media_path) override;
  bool complete_qcid(const std::string& media_path, const std::string& qcid_path, const Stop_Check& stop) override;

 private:
  SeedFileList& list_;
};
