/*
 * Supplies the save action that Deferred_Write runs. save() writes the list and reports success or
 * failure to the base, while failure_ carries the last error from one attempt to the next, so that
 * the log shows changes and not repeats.
 */
#include "tessera/catalogue/catalogue_file_saver.h"

#include "tessera/catalogue/seed_file_list.h"

#include <cstring>

// The base gets the lambda before list_, file_name_ and failure_ are built, so it must not run
// until construction is over.
Catalogue_File_Saver::Catalogue_File_Saver(SeedFileList& list, std::string file_name, const ACE_Time_Value& delay,
                                           proactor::Proactor* loop, const ACE_Time_Value& first_retry,
                                           const ACE_Time_Value& most_retry)
    : Deferred_Write([this] { return save(); }, delay, first_retry, loop, most_retry),
      list_(list),
      file_name_(std::move(file_name)) {}

bool Catalogue_File_Saver::save() {
  const int error = list_.write_seedfilelist_file(file_name_);
  if (error == 0) {
    if (failure_ != 0) KX_LOG_INFO(class_logger(), "seedfile list saved to '" << file_name_ << "' after failed saves");
    failure_ = 0;
    return true;
  }
  // A full disk fails every retry the same way: one line for it, not one per retry.
  if (error != failure_) {
    KX_LOG_WARN(class_logger(), "failed to save seedfile list to '" << file_name_ << "', errno=" << error << "("
                                    << std::strerror(error) << "); the previous file is kept and the save is tried again");
  }
  // Errors ENOSPC, ENOSPC, EIO in a row give two warnings.
  failure_ = error;
  return false;
}

Catalogue_File_Saver& Catalogue_File_Saver::instance() {
  static Catalogue_File_Saver saver(live_seedfile_list(), SeedFileList::catalogue_file,
                                    ACE_Time_Value(default_delay_seconds));
  return saver;
}
