// An installation folder with stat/ and dat/, and direct SQL on its two database files.
#pragma once

#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <string>
#include <vector>

namespace kxtest {

class Quma_Sql_Fixture : public ::testing::Test {
 protected:
  Quma_Sql_Fixture() {
    std::filesystem::create_directories(temp_.path() / "stat");
    std::filesystem::create_directories(temp_.path() / "dat");
  }

  // base_ ends in a slash, so file names are simply appended.
  std::string stat_ref() const { return base_ + "stat/stat_ref"; }
  std::string snapshot() const { return base_ + "dat/allfiles_snapshot"; }

  // Returns void because a failing ASSERT_EQ leaves the function with a plain return. rows has a
  // result to give back and therefore uses EXPECT_EQ.
  static void exec(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    char* error = nullptr;
    const int result = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    EXPECT_EQ(result, SQLITE_OK) << sql << ": " << (error ? error : "");
    sqlite3_free(error);
    sqlite3_close(db);
  }

  // Each row's columns joined by '|'.
  static std::vector<std::string> rows(const std::string& file, const std::string& sql) {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr), SQLITE_OK) << sql;
    // After a failed prepare stmt is null, the loop is skipped and the caller gets an empty list
    // along with the reported failure.
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < sqlite3_column_count(stmt); ++c) {
        if (c > 0) row += '|';
        const unsigned char* text = sqlite3_column_text(stmt, c);
        // SQLite gives a null pointer for a NULL column; it is written as empty text, so NULL and
        // '' look the same in the result.
        row += text ? reinterpret_cast<const char*>(text) : "";
      }
      out.push_back(row);
    }
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  Temp_Dir temp_{"quma-sql"};
  // Must stay below temp_, from which it is initialised: members are made in the order they are
  // declared.
  const std::string base_ = temp_.path().string() + "/";
};

}  // namespace kxtest
