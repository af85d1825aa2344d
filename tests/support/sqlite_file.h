// Runs SQL on a database file as another process would (its own connection, waiting while the
// file is locked), for tests that prepare or change a file behind the code under test.
#pragma once

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <string>
#include <vector>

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

// The rows of a query, each one's cells joined by single spaces (NULL as an empty cell), as a
// reader in another process sees them: read-only, waiting while a writer holds the file. A file
// or table that is not there yet gives no rows; any other failure fails the calling test rather
// than passing for an empty table.
inline std::vector<std::string> sqlite_rows(const std::string& file, const std::string& sql) {
  std::vector<std::string> rows;
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    sqlite3_close(db);
    return rows;
  }
  sqlite3_busy_timeout(db, 5000);
  sqlite3_stmt* s = nullptr;
  int rc = sqlite3_prepare_v2(db, sql.c_str(), -1, &s, nullptr);
  if (rc == SQLITE_OK) {
    while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(s); ++c) {
        const unsigned char* cell = sqlite3_column_text(s, c);
        if (c > 0) row += ' ';
        if (cell != nullptr) row += reinterpret_cast<const char*>(cell);
      }
      rows.push_back(std::move(row));
    }
  }
  const std::string error = sqlite3_errmsg(db);
  if (rc != SQLITE_OK && rc != SQLITE_DONE && !error.starts_with("no such table")) {
    ADD_FAILURE() << "reading " << file << ": " << error;
  }
  sqlite3_finalize(s);
  sqlite3_close(db);
  return rows;
}

}  // namespace kxtest
