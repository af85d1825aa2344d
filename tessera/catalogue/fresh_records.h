// Fresh_Records: what the loader knows of the records it has just written for a file that it
// posts to the service thread: their names and the block ids the ".qcid" record holds. Adding
// the file to the catalogue takes them from here, where it would look for the names and read
// the ".qcid" record back from the record folder a moment after they were written.
//
// Keyed by the media path and the file's ids; taken once. What a scan left (posts the catalogue
// never took) is dropped when the next scan begins.
#pragma once

#include "common/record_name.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

class SeedFileInfo;

namespace Fresh_Records {

struct Records {
  std::array<std::uint8_t, 20> cid{};
  std::array<std::uint8_t, 20> gcid{};
  std::uint64_t size = 0;
  Media_Record_Paths paths;
  std::vector<std::uint8_t> bcids;  // as the ".qcid" record holds them, 20 bytes each
};

void put(const std::string& media_path, Records records);
// The records of the file as `record` describes it (same ids and size), handed over once.
std::optional<Records> take(const SeedFileInfo& record);
// Drops everything left.
void clear();

}  // namespace Fresh_Records
