// Content_Id_Prefetch: the CIDs, GCIDs and BCIDs of the files a scan is about to load, computed
// ahead on the hash pool, several files at once, so that a directory of many small files hashes
// faster than one core can. Seed-file creation takes a file's ids from here when the file has
// not changed since (same size and last write time) and computes them itself otherwise.
//
// Only files without a ".qcid" record are hashed ahead: the others keep the ids of their record.
// A GCID that the hub supplied (File_Object_Database) is not computed.
#pragma once

#include "tessera/catalogue/file_util.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace Content_Id_Prefetch {

struct Ids {
  std::uint64_t size = 0;
  std::uint64_t last_write_time = 0;  // FILETIME
  std::array<std::uint8_t, 20> cid{};
  bool has_gcid = false;
  std::array<std::uint8_t, 20> gcid{};
  std::uint32_t block_count = 0;
  std::vector<std::uint8_t> bcids;
};

// Computes the ids of the files under `sysfile_folder`'s rule and keeps them until taken or
// cleared. The stop check is asked on the calling thread between files.
void compute(const std::vector<std::string>& paths, const std::string& sysfile_folder, const FileUtil::Stop_Check& stop);
// The ids kept for the path, handed over once; none when there are none.
std::optional<Ids> take(const std::string& path);
// Drops every kept id (a scan's batch is done).
void clear();

// Size and FILETIME of a regular file; false for anything else.
bool file_attributes(const std::string& path, std::uint64_t& size, std::uint64_t& last_write_time);

}  // namespace Content_Id_Prefetch
