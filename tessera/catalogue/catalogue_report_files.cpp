/*
 * Copies each loaded record's ids and size into report structures, so the sender needs no
 * catalogue record after the walk.
 */
#include "tessera/catalogue/catalogue_report_files.h"

#include "tessera/catalogue/seed_file_list.h"

#include <cstring>

std::vector<Report_Resource> Catalogue_Report_Files::get_loaded_files() {
  std::vector<Report_Resource> files;
  // Only a size hint; the vector grows if the walk finds more.
  files.reserve(static_cast<std::size_t>(list_.count_loaded()));
  list_.for_each_loaded([&files](const SeedFileInfo& record) {
    Report_Resource& file = files.emplace_back();
    std::memcpy(file.cid, record.cid.data(), id_size);
    std::memcpy(file.gcid, record.gcid.data(), id_size);
    file.file_size = record.filesize;
  });
  return files;
}
