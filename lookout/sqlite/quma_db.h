// One database file of the console, opened for one call and closed on every path out of it.
#pragma once

#include <sqlite3.h>

#include <log4cplus/logger.h>

#include <string>
#include <string_view>

class Quma_Db {
 public:
  // Opens the file (SQLite creates an empty one when there is none) and logs the outcome.
  Quma_Db(const std::string& file, const log4cplus::Logger& logger);
  ~Quma_Db();
  Quma_Db(const Quma_Db&) = delete;
  Quma_Db& operator=(const Quma_Db&) = delete;

  bool is_open() const { return db_ != nullptr; }
  sqlite3* handle() const { return db_; }

  // Runs statements that take no value; the SQLite result code.
  int exec(const char* sql);
  std::string error_text() const;

 private:
  sqlite3* db_ = nullptr;
};

// A prepared statement, finalized however the function using it ends.
class Quma_Statement {
 public:
  Quma_Statement(Quma_Db& db, const std::string& sql);
  ~Quma_Statement();
  Quma_Statement(const Quma_Statement&) = delete;
  Quma_Statement& operator=(const Quma_Statement&) = delete;

  // The result code of preparing it.
  int prepare_result() const { return prepared_; }
  // Values are bound as bytes of text, never pasted into the statement.
  void bind(int index, const std::string& text);
  // SQLITE_ROW, SQLITE_DONE or an error code.
  int step();
  void reset();
  int column_count() const;
  std::string column_name(int column) const;
  // The database's text of the value; empty for NULL.
  std::string text(int column) const;
  // The same without a copy, valid until the next step, reset or the end of the statement.
  std::string_view text_view(int column) const;

 private:
  sqlite3_stmt* stmt_ = nullptr;
  int prepared_;
};
