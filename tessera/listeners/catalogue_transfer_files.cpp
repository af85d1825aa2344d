#include "tessera/listeners/catalogue_transfer_files.h"

#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/catalogue/seed_file_list_loader.h"

void Catalogue_Transfer_Files::get_loaded_files(std::vector<Transfer_Seed_File>& files) {
  std::vector<SeedFileInfo> records;
  list_.get_loaded_files(records);
  files.clear();
  files.reserve(records.size());
  for (const SeedFileInfo& record : records) {
    Transfer_Seed_File file;
    file.path = record.path;
    file.file_size = record.filesize;
    file.gcid = record.gcid;
    files.push_back(std::move(file));
  }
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
