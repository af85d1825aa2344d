// How the records that the loader and the file-list updater find reach the service thread,
// which alone changes the live catalogue: code 7 hands over one file to add, code 8 one file to
// remove. The program connects the channel to its result channel before the workers start;
// a record posted while nothing is connected is logged and dropped.
#pragma once

#include "tessera/catalogue/seed_file_info.h"

#include <functional>
#include <memory>

namespace Seed_File_Channel {

constexpr int add_one_seed_file = 7;
constexpr int del_one_seed_file = 8;

// Receives each posted record; it owns the record from then on. Called on the posting thread.
using Poster = std::function<void(int code, std::unique_ptr<SeedFileInfo> record)>;

// Any thread; an empty poster disconnects.
void set_poster(Poster poster);
void post(int code, std::unique_ptr<SeedFileInfo> record);

}  // namespace Seed_File_Channel
