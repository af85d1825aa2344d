/*
 * Applies one add or delete to the catalogue, then brings the scan statistics in line with it. The
 * counts are read back from the list, so the change has to come first. Writing the file is left to
 * the saver, which is only asked here.
 */
#include "tessera/catalogue/catalogue_channel.h"

#include "tessera/catalogue/catalogue_file_saver.h"
#include "tessera/catalogue/scanstat.h"
#include "tessera/catalogue/seed_file_list.h"

namespace catalogue_channel {

namespace {

log4cplus::Logger& catalogue_channel_logger() {
  static log4cplus::Logger the_logger = kxlog::get("PipeResultHandler");
  return the_logger;
}

}  // namespace

void store_file_counts(SeedFileList& list) {
  scanstat::instance().set_scan_filenum_stat(static_cast<std::uint32_t>(list.count_loaded()),
                                             static_cast<std::uint32_t>(list.count_published()));
}

void handle_filelist_addonefile(SeedFileList& list, const SeedFileInfo* record, Catalogue_File_Saver& saver) {
  KX_LOG_INFO(catalogue_channel_logger(), "handle_filelist_addonefile entering......");
  // The entering line is already logged, so one with no outing line after it marks a null record.
  if (record == nullptr) return;
  KX_LOG_INFO(catalogue_channel_logger(), "successfully read SeedFileInfo address from pipe.");
  list.add_seedfile_withinit(*record, true);
  store_file_counts(list);
  // Asked for on every add, whatever the list did with the record; a delete asks only when the
  // list returns true.
  saver.request();
  KX_LOG_INFO(catalogue_channel_logger(), "handle_filelist_addonefile outing......");
}

void handle_filelist_delonefile(SeedFileList& list, const SeedFileInfo* record, Catalogue_File_Saver& saver) {
  KX_LOG_INFO(catalogue_channel_logger(), "handle_filelist_delonefile entering......");
  if (record == nullptr) return;
  KX_LOG_INFO(catalogue_channel_logger(), "successfully read SeedFileInfo address from pipe.");
  // The catalogue file follows the removal too, so that it never lists a file that is gone.
  if (list.delete_seedfile_withinit(*record)) saver.request();
  store_file_counts(list);
  KX_LOG_INFO(catalogue_channel_logger(), "handle_filelist_delonefile outing......");
}

}  // namespace catalogue_channel
