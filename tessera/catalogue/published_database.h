// Published_Database: the publish database "../dat/published", one row per published media file
// in the table `published_movies` (gcid and cid as 20-byte blobs, file_size as an integer,
// file_path as text). The data transmission service reads it with
//   select hex( gcid ), hex( cid ), file_size, file_path from published_movies;
// so every id must read back as 40 upper-case hexadecimal digits.
//
// Used on the service thread only. Ids and paths only ever reach SQL as bound parameters.
#pragma once

#include "tessera/catalogue/database.h"

#include <cstdint>
#include <string>
#include <vector>

class Published_Database : public Database {
 public:
  KX_CLASS_LOGGER("Published_Database")

  static constexpr const char* default_path = "../dat/published";
  static constexpr std::size_t MAX_CID_LEN = 20;

  using Database::Database;

  // Opens `path` and creates the table when it is not there yet; kept open for later calls.
  // False (logged) when the file cannot be opened or the table made; the next call tries again.
  bool ensure_open(const std::string& path = default_path);

  int create_table();
  // GCID and CID of 20 bytes, a size above 0 and a path; anything else is refused with -1.
  int insert_movie(const std::string& gcid, const std::string& cid, std::uint64_t file_size,
                   const std::string& file_path);
  // Removes every row of this GCID and path (the CID and the size select nothing).
  int delete_movie(const std::string& gcid, const std::string& cid, std::uint64_t file_size,
                   const std::string& file_path);
  // Removes every row of the path, whatever its ids.
  int delete_path(const std::string& file_path);
  // The paths of all rows; false when they could not be read.
  bool paths(std::vector<std::string>& out);

 private:
  bool valid_row(const std::string& gcid, const std::string& cid, std::uint64_t file_size,
                 const std::string& file_path) const;
};
