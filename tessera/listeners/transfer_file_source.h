// What the hand-off thread needs of the seed-file catalogue: a copy of the loaded files, and the
// completion of a file's ".qcid" record before the file is handed to the transfer program.
#pragma once

#include "tessera/core/id_helpers.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

struct Transfer_Seed_File {
  std::string path;  // the media file on this server
  std::uint64_t file_size = 0;
  std::array<std::uint8_t, id_size> gcid{};
};

class Transfer_File_Source {
 public:
  using Stop_Check = std::function<bool()>;

  virtual ~Transfer_File_Source() = default;
  // Replaces `files` with every loaded file (not the not-loaded ones), in catalogue order. Called
  // from the hand-off thread: the copy must not overlap a change of the catalogue.
  virtual void get_loaded_files(std::vector<Transfer_Seed_File>& files) = 0;
  // The path of the file's ".qcid" record.
  virtual std::string qcid_path(const std::string& media_path) = 0;
  // Makes sure the record holds the file's block ids, computing them from the media file when
  // they are missing; `stop` is asked between blocks. True when the record is complete.
  virtual bool complete_qcid(const std::string& media_path, const std::string& qcid_path, const Stop_Check& stop) = 0;
};
