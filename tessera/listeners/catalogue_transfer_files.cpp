/*
 * Copies path, size and gcid of each loaded catalogue record into the caller's vector, and leaves
 * the location and completion of ".qcid" records to FileUtil.
 */
#include "tessera/listeners/catalogue_transfer_files.h"

#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/catalogue/seed_file_list_loader.h"

void Catalogue_Transfer_Files::get_loaded_files(std::vector<Transfer_Seed_File>& files) {
  files.clear();
  // Only a size hint: the count and the walk are separate calls, and emplace_back still grows the
  // vector if the walk yields more records.
  files.reserve(static_cast<std::size_t>(list_.count_loaded()));
  list_.for_each_loaded([&files](const SeedFileInfo& record) {
    Transfer_Seed_File& file = files.emplace_back();
    file.path = record.path;
    file.file_size = record.filesize;
    file.gcid = record.gcid;
  });
}

std::string Catalogue_Transfer_Files::qcid_path(const std::string& media_path) {
  // The records live where the loader writes them, so a changed record folder setting moves
  // both alike.
  return FileUtil::make_qcid_path(SeedFileListLoader::sysfile_folder(), media_path);
}

bool Catalogue_Transfer_Files::complete_qcid(const std::string& media_path, const std::string& qcid_path,
                                             const Stop_Check& stop) {
  return FileUtil::calc_bcids_into_qcid(media_path, qcid_path, stop);
}
