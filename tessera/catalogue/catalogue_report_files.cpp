#include "tessera/catalogue/catalogue_report_files.h"

#include "tessera/catalogue/seed_file_list.h"

#include <cstring>

std::vector<Report_Resource> Catalogue_Report_Files::get_loaded_files() {
  std::vector<SeedFileInfo> records;
  list_.get_loaded_files(records);
  std::vector<Report_Resource> files(records.size());
  for (std::size_t i = 0; i < records.size(); ++i) {
    std::memcpy(files[i].cid, records[i].cid.data(), id_size);
    std::memcpy(files[i].gcid, records[i].gcid.data(), id_size);
    files[i].file_size = records[i].filesize;
  }
  return files;
}
