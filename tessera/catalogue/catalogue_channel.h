// What the service thread does with the catalogue's commands of the result channel: one file
// that the loader found (add) and one file that the file-list updater removes (delete). Each
// keeps the scan statistics' file counts and asks the saver to write the catalogue file after
// its batch.
#pragma once

class Catalogue_File_Saver;
class SeedFileInfo;
class SeedFileList;

namespace catalogue_channel {

// Code 7: adds the record (add_seedfile_withinit with the dynamic configuration loaded).
// A null record does nothing.
void handle_filelist_addonefile(SeedFileList& list, const SeedFileInfo* record, Catalogue_File_Saver& saver);
// Code 8: removes the file (delete_seedfile_withinit). A null record does nothing.
void handle_filelist_delonefile(SeedFileList& list, const SeedFileInfo* record, Catalogue_File_Saver& saver);

// Sets the scan statistics' file counts to (loaded, published) of the catalogue.
void store_file_counts(SeedFileList& list);

}  // namespace catalogue_channel
