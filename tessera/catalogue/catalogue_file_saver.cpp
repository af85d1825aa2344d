#include "tessera/catalogue/catalogue_file_saver.h"

#include "tessera/catalogue/seed_file_list.h"

Catalogue_File_Saver::Catalogue_File_Saver(SeedFileList& list, std::string file_name, const ACE_Time_Value& delay,
                                           proactor::Proactor* loop)
    : Deferred_Write([&list, file_name = std::move(file_name)] { return list.save_seedfilelist_to_file(file_name); },
                     delay, ACE_Time_Value::zero, loop) {}

Catalogue_File_Saver& Catalogue_File_Saver::instance() {
  static Catalogue_File_Saver saver(live_seedfile_list(), SeedFileList::catalogue_file,
                                    ACE_Time_Value(default_delay_seconds));
  return saver;
}
