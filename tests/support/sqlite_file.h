// Runs SQL on a database file as another process would (its own connection, waiting while the
// file is locked), for tests that prepare or change a file behind the code under test.
#pragma once

#include <sqlite3.h>

#include <string>

namespace kxtest {

// False on any error.
inline bool sqlite_exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  bool ok = sqlite3_open(file.c_str(), &db) == SQLITE_OK;
  if (ok) {
    sqlite3_busy_timeout(db, 5000);
    ok = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
  }
  sqlite3_close(db);
  return ok;
}

}  // namespace kxtest
