// How the records that the loader and the file-list updater find reach the service thread,
// which alone changes the live catalogue: code 7 hands over one file to add, code 8 one file to
// remove. The program connects the channel to its result channel, and names the catalogue
// that the channel feeds, before the workers start; a record posted while nothing is connected
// is logged and dropped.
#pragma once

#include "tessera/catalogue/seed_file_info.h"

#include <functional>
#include <memory>
#include <string>

class SeedFileList;

namespace Seed_File_Channel {

constexpr int add_one_seed_file = 7;
constexpr int del_one_seed_file = 8;

// Receives each posted record; it owns the record from then on. Called on the posting thread.
using Poster = std::function<void(int code, std::unique_ptr<SeedFileInfo> record)>;

// Any thread.
void connect(Poster poster, SeedFileList& catalogue);
void disconnect();
void post(int code, std::unique_ptr<SeedFileInfo> record);
// True while the catalogue the channel feeds holds a record of exactly this path (read through
// the catalogue's lock); false when nothing is connected.
bool catalogue_holds(const std::string& path);

}  // namespace Seed_File_Channel
