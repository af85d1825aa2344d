/*
 * Fills the allfiles table with the paths found below the configured folders. The run opens the
 * database, makes the table if needed, reads the folders and extensions from monitor.dat, walks
 * all folders and then inserts the whole list in one transaction. Its progress goes to the given
 * stream, and nothing is returned to the caller.
 */
#include "tools/relocator/relocator.h"

#include "common/config/config_reader.h"
#include "tools/relocator/enumerate_files.h"

#include <sqlite3.h>

#include <chrono>
#include <memory>
#include <vector>

namespace {

// Closes the database however the run ends.
struct Db_Closer {
  // sqlite3_close refuses while a statement is still open, so insert_all has to finalize its own
  // before this runs.
  void operator()(sqlite3* db) const { sqlite3_close(db); }
};
using Db = std::unique_ptr<sqlite3, Db_Closer>;

void insert_all(sqlite3* db, const std::vector<std::string>& paths) {
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(db, "insert into allfiles ( filepath ) values ( ? );", -1, &stmt, nullptr) != SQLITE_OK) return;
  for (const std::string& path : paths) {
    // Binding keeps a quote in a path from being read as SQL.
    sqlite3_bind_text(stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    // A path already present fails its own insert and nothing else.
    sqlite3_step(stmt);
    // The statement must be reset before the next path can be bound to it, also after a failed
    // insert.
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
}

}  // namespace

void run_relocator(const std::string& db_path, std::ostream& out) {
  sqlite3* opened = nullptr;
  const int open_result = sqlite3_open(db_path.c_str(), &opened);
  // sqlite3_open usually hands out a handle even when it fails, so it is owned before the result
  // is checked.
  Db db(opened);
  if (open_result != SQLITE_OK) {
    out << "open db fail: " << db_path << "\n";
    return;
  }
  out << "open db succ: " << db_path << "\n";

  char* error = nullptr;
  const int created = sqlite3_exec(db.get(), "create table if not exists allfiles ( filepath varchar(255), primary key(filepath) );",
                                   nullptr, nullptr, &error);
  // A failure here is only reported, and the run goes on.
  if (created != SQLITE_OK) out << "get_table error, code: " << created << "，reason: " << (error ? error : "") << "\n";
  sqlite3_free(error);

  // The path is relative to the current folder, so the caller must have changed to the program's
  // folder first.
  ConfigReader monitor("../dat/monitor.dat", ConfigReader::relocator);
  const std::string dir_list = monitor.get_string("seedhost.seedfile.dir.list", "");
  std::vector<std::string> dirs, extensions;
  split_string(dir_list, "|", dirs);
  split_string(monitor.get_string("seedhost.seedfile.ext", ".rm|.rmvb|.wmv"), "|", extensions);
  out << dir_list << "\n";

  std::vector<std::string> paths;
  for (const std::string& dir : dirs) {
    // The flush shows the folder's name before a walk that may take long.
    out << "Enumerate all files in " << dir << std::flush;
    const auto start = std::chrono::steady_clock::now();
    enumerate_files(dir, extensions, paths);
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    out << " cost " << ms.count() << "ms." << "\n";
  }

  // One transaction spares a separate commit for each path, and a duplicate that fails does not
  // undo the others.
  if (sqlite3_exec(db.get(), "BEGIN TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK) out << "Begin transaction." << "\n";
  insert_all(db.get(), paths);
  if (sqlite3_exec(db.get(), "COMMIT TRANSACTION;", nullptr, nullptr, nullptr) == SQLITE_OK) out << "End transaction." << "\n";
}
