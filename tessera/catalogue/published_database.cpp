#include "tessera/catalogue/published_database.h"

#include "tessera/core/id_helpers.h"

#include <limits>

bool Published_Database::ensure_open(const std::string& path) {
  if (is_open()) return true;
  if (open(path) != 0) return false;
  // A table that cannot be made (the file locked or damaged) fails every statement: closed, the
  // next call tries again.
  if (create_table() != 0) {
    close();
    return false;
  }
  return true;
}

int Published_Database::create_table() {
  // "if not exists": every start after the first finds the table, which is no failure.
  if (exec("create table if not exists published_movies( gcid, cid, file_size, file_path );") != 0) return -1;
  // One row per path: rows repeated by earlier runs (a kill between a delete and an insert)
  // go, the latest of each path stays, and the index keeps it so.
  if (exec("delete from published_movies where rowid not in "
           "( select max( rowid ) from published_movies group by file_path );") != 0) {
    return -1;
  }
  return exec("create unique index if not exists published_movies_path on published_movies( file_path );");
}

bool Published_Database::valid_row(const std::string& gcid, const std::string& cid, std::uint64_t file_size,
                                   const std::string& file_path) const {
  if (gcid.size() == MAX_CID_LEN && cid.size() == MAX_CID_LEN && file_size > 0 &&
      file_size <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) && !file_path.empty()) {
    return true;
  }
  KX_LOG_WARN(class_logger(), "refused publish database row: gcid " << gcid.size() << " bytes, cid " << cid.size()
                                  << " bytes, size " << file_size << ", path '" << file_path << "'");
  return false;
}

int Published_Database::insert_movie(const std::string& gcid, const std::string& cid, std::uint64_t file_size,
                                     const std::string& file_path) {
  if (!valid_row(gcid, cid, file_size, file_path)) return -1;
  // The path's row, whatever it held before, is this one.
  return exec("insert or replace into published_movies( gcid, cid, file_size, file_path ) "
              "values( unhex( ? ), unhex( ? ), ?, ? );",
              {cid_to_hex(gcid), cid_to_hex(cid), static_cast<std::int64_t>(file_size), file_path});
}

int Published_Database::delete_movie(const std::string& gcid, const std::string& cid, std::uint64_t file_size,
                                     const std::string& file_path) {
  if (!valid_row(gcid, cid, file_size, file_path)) return -1;
  return exec("delete from published_movies where gcid = unhex( ? ) and file_path = ?;",
              {cid_to_hex(gcid), file_path});
}

int Published_Database::delete_path(const std::string& file_path) {
  return exec("delete from published_movies where file_path = ?;", {file_path});
}

bool Published_Database::paths(std::vector<std::string>& out) {
  out.clear();
  Database_Result result;
  if (exec("select file_path from published_movies;", {}, &result) != 0) return false;
  for (std::size_t row = 0; row < result.rows(); ++row) out.push_back(result.at(row, 0));
  return true;
}
