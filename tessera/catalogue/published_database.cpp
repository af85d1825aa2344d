#include "tessera/catalogue/published_database.h"

#include "tessera/core/id_helpers.h"

#include <cstdlib>
#include <limits>

bool Published_Database::ensure_open(const std::string& path) {
  if (is_open()) return true;
  if (open(path) != 0) return false;
  // Speed, not safety, rides on these: a file system that refuses them leaves the defaults.
  exec("pragma journal_mode = wal;");
  exec("pragma synchronous = normal;");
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
  if (exec("create unique index if not exists published_movies_path on published_movies( file_path );") != 0) return -1;
  return exec("create index if not exists published_movies_gcid on published_movies( gcid, file_size );");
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

namespace {

constexpr const char* insert_sql =
    "insert or replace into published_movies( gcid, cid, file_size, file_path ) "
    "values( unhex( ? ), unhex( ? ), ?, ? );";

}  // namespace

int Published_Database::fail_batch() {
  rollback();
  batched_ = 0;
  stale_ = true;
  return -1;
}

int Published_Database::write(const std::string& sql, const std::vector<Value>& parameters) {
  if (!batching_) return exec(sql, parameters);
  // A stale table is written whole by the next rewrite, which holds this change too.
  if (stale_) return -1;
  if (!in_transaction() && begin() != 0) return fail_batch();
  if (exec(sql, parameters) != 0) return fail_batch();
  if (++batched_ >= max_batch) return commit_batch();
  return 0;
}

int Published_Database::commit_batch() {
  if (!in_transaction()) return stale_ ? -1 : 0;
  batched_ = 0;
  return commit() == 0 ? 0 : fail_batch();
}

int Published_Database::insert_row(const Row& row) {
  // The path's row, whatever it held before, is this one.
  return exec(insert_sql, {cid_to_hex(row.gcid), cid_to_hex(row.cid), static_cast<std::int64_t>(row.file_size),
                           row.file_path});
}

int Published_Database::rewrite(const std::vector<Row>& rows) {
  rollback();
  batched_ = 0;
  if (begin() != 0 || exec("delete from published_movies;") != 0) return fail_batch();
  for (const Row& row : rows) {
    if (valid_row(row.gcid, row.cid, row.file_size, row.file_path) && insert_row(row) != 0) return fail_batch();
  }
  if (commit() != 0) return fail_batch();
  stale_ = false;
  KX_LOG_INFO(class_logger(), "publish database rewritten with " << rows.size() << " rows");
  return 0;
}

int Published_Database::insert_movie(const std::string& gcid, const std::string& cid, std::uint64_t file_size,
                                     const std::string& file_path) {
  if (!valid_row(gcid, cid, file_size, file_path)) return -1;
  return write(insert_sql, {cid_to_hex(gcid), cid_to_hex(cid), static_cast<std::int64_t>(file_size), file_path});
}

int Published_Database::delete_movie(const std::string& gcid, const std::string& cid, std::uint64_t file_size,
                                     const std::string& file_path) {
  if (!valid_row(gcid, cid, file_size, file_path)) return -1;
  return write("delete from published_movies where gcid = unhex( ? ) and file_path = ?;", {cid_to_hex(gcid), file_path});
}

int Published_Database::delete_path(const std::string& file_path) {
  return write("delete from published_movies where file_path = ?;", {file_path});
}
bool Published_Database::count_paths(std::int64_t& count) {
  Database_Result result;
  if (exec("select count(distinct file_path) from published_movies;", &result) != 0 || result.rows() != 1) return false;
  count = std::strtoll(result.at(0, 0).c_str(), nullptr, 10);
  return true;
}

bool Published_Database::paths_after(std::int64_t& after, std::size_t limit, std::vector<std::string>& out,
                                     std::vector<std::string>* ids) {
  out.clear();
  if (ids != nullptr) ids->clear();
  Database_Result result;
  if (exec("select rowid, file_path, hex( gcid ), hex( cid ), file_size from published_movies where rowid > ? "
           "order by rowid limit ?;",
           {after, static_cast<std::int64_t>(limit)}, &result) != 0) {
    return false;
  }
  for (std::size_t row = 0; row < result.rows(); ++row) {
    after = std::strtoll(result.at(row, 0).c_str(), nullptr, 10);
    out.push_back(result.at(row, 1));
    if (ids != nullptr) ids->push_back(result.at(row, 2) + " " + result.at(row, 3) + " " + result.at(row, 4));
  }
  return true;
}
