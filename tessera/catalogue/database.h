// Database: one SQLite connection with the publish service's own SQL function `unhex`, a busy
// time-out (another process reads the same file) and statements run with bound parameters.
// Statements with parameters are prepared once per text and kept until the connection closes:
// the same few statements run for every file of a catalogue.
// Database_Result: the cells of a query, column names first, then each row's cells.
#pragma once

#include "platform/logging/log.h"

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

class Database_Result {
 public:
  virtual ~Database_Result() = default;

  void clear() {
    cells.clear();
    columns = 0;
  }
  std::size_t rows() const { return columns == 0 ? 0 : cells.size() / columns - 1; }
  // Row 0 is the first data row (the names are not a row).
  const std::string& at(std::size_t row, std::size_t column) const { return cells[(row + 1) * columns + column]; }

  std::vector<std::string> cells;  // (rows + 1) × columns: the names, then the rows
  std::size_t columns = 0;
};

class Database {
 public:
  KX_CLASS_LOGGER("Database")

  // A statement parameter: an integer or a text.
  using Value = std::variant<std::int64_t, std::string>;

  static constexpr int default_busy_timeout_ms = 5000;

  explicit Database(int busy_timeout_ms = default_busy_timeout_ms) : busy_timeout_ms_(busy_timeout_ms) {}
  virtual ~Database();
  Database(const Database&) = delete;
  Database& operator=(const Database&) = delete;

  bool is_open() const { return db_ != nullptr; }
  // SQLite's result code (0 success). A connection that failed to open is closed again, so the
  // next use tries anew instead of failing on a dead handle for the rest of the run.
  int open(const std::string& path);
  void close();

  // Runs every statement of the text; 0 or -1 (logged at WARN with SQLite's message).
  int exec(const std::string& sql, Database_Result* result = nullptr);
  // Runs one statement with its '?' parameters bound in order; 0 or -1 as above.
  int exec(const std::string& sql, const std::vector<Value>& parameters, Database_Result* result = nullptr);

  // An explicit transaction; each gives 0 or -1 like exec.
  int begin();
  int commit();
  int rollback();
  bool in_transaction() const;

 private:
  void warn_failed(const std::string& sql, const char* message) const;
  // The kept statement of the text, prepared on first use; null (logged) when it cannot be.
  sqlite3_stmt* prepared(const std::string& sql);

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> statements_;
  int busy_timeout_ms_;
};

// unhex(x): the bytes of a hexadecimal text as a blob; "invalid hex" for an odd length. Digits
// are not checked further: value(c) = (c + 9 × bit 6 of c) mod 16.
void register_unhex_function(sqlite3* db);
