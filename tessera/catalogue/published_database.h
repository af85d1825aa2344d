// Published_Database: the publish database "../dat/published", one row per published media file
// in the table `published_movies` (gcid and cid as 20-byte blobs, file_size as an integer,
// file_path as text). The data transmission service reads it with
//   select hex( gcid ), hex( cid ), file_size, file_path from published_movies;
// so every id must read back as 40 upper-case hexadecimal digits.
//
// Used on the service thread only. Ids and paths only ever reach SQL as bound parameters.
//
// The file is kept in write-ahead-log mode with synchronous=NORMAL: a reader never blocks the
// writer, and a commit costs no sync (a crash may lose the last commits, never the file; the
// catalogue writes the rows again at its next load). Indexes serve the lookups made of it: by
// path (one row per path) and by GCID and size.
//
// Batched writing: changes go into one open transaction until commit_batch(). A change or a
// commit that fails rolls the batch back and leaves the table stale; its owner then writes
// every row again (rewrite) from what it holds, so a failure loses no file.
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

  struct Row {
    std::string gcid;  // 20 bytes
    std::string cid;   // 20 bytes
    std::uint64_t file_size = 0;
    std::string file_path;
  };
  // A batch that reaches this many changes is committed at once, keeping the log small.
  static constexpr std::size_t max_batch = 20000;

  void set_batching(bool on) { batching_ = on; }
  bool batching() const { return batching_; }
  // Commits the open batch: 0, or -1 when it failed (the table is stale then).
  int commit_batch();
  bool stale() const { return stale_; }
  void mark_stale() { stale_ = true; }
  // Replaces every row with `rows` in one transaction; 0 (no longer stale) or -1.
  int rewrite(const std::vector<Row>& rows);
  // The paths of at most `limit` rows after row number `after`, in row order, and `after` then
  // the last of them: all rows, a page at a time. Empty after the last row; false when they
  // could not be read. `ids`, when given, gets each row's "GCID CID size" (upper-case hex).
  bool paths_after(std::int64_t& after, std::size_t limit, std::vector<std::string>& out,
                   std::vector<std::string>* ids = nullptr);
  // The number of different paths the rows name; false when it could not be read.
  bool count_paths(std::int64_t& count);

 private:
  bool valid_row(const std::string& gcid, const std::string& cid, std::uint64_t file_size,
                 const std::string& file_path) const;
  // Runs one change: at once, or inside the open batch.
  int write(const std::string& sql, const std::vector<Value>& parameters);
  int insert_row(const Row& row);
  int fail_batch();

  bool batching_ = false;
  bool stale_ = false;
  std::size_t batched_ = 0;
};
