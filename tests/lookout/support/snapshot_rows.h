// Rows put straight into an installation's all-files snapshot, as relocator or an earlier walk of
// a folder left them; the table is made when it is missing.
#pragma once

#include "lookout/core/app_paths.h"

#include <sqlite3.h>

#include <string>
#include <vector>

namespace kxtest {

// `base`: the installation folder with its trailing '/'.
inline void put_snapshot_rows(const std::string& base, const std::vector<std::string>& paths) {
  sqlite3* db = nullptr;
  if (sqlite3_open((base + "dat/allfiles_snapshot").c_str(), &db) == SQLITE_OK) {
    sqlite3_exec(db, "create table if not exists allfiles ( filepath varchar(255), primary key(filepath) );", nullptr,
                 nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "insert or ignore into allfiles ( filepath ) values ( ? );", -1, &insert, nullptr);
    for (const std::string& path : paths) {
      sqlite3_bind_text(insert, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
  }
  sqlite3_close(db);
}

// The same in this program's installation (`AppPaths::basePath`).
inline void put_snapshot_rows(const std::vector<std::string>& paths) { put_snapshot_rows(app_paths().basePath, paths); }

}  // namespace kxtest
