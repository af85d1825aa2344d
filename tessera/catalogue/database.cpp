/*
 * Wraps one SQLite connection. open() prepares it, and SQL then runs either as plain text through
 * sqlite3_get_table or with bound values through a statement kept for its text. Both ways fill a
 * result with one flat list of strings, the column names first and NULL as empty text, and return
 * 0 or -1. The kept statements belong to the connection and go when it is closed.
 */
#include "tessera/catalogue/database.h"

#include <sqlite3.h>

namespace {

void unhex(sqlite3_context* context, int, sqlite3_value** argv) {
  const auto* text = sqlite3_value_text(argv[0]);
  const int n = sqlite3_value_bytes(argv[0]);
  // A limit of -1 reads the current value without changing it.
  const int most = sqlite3_limit(sqlite3_context_db_handle(context), SQLITE_LIMIT_LENGTH, -1);
  if (n > (most + 1) / 2) {
    sqlite3_result_error_toobig(context);
    return;
  }
  if (n % 2 != 0) {
    sqlite3_result_error(context, "invalid hex", -1);
    return;
  }
  std::string blob(static_cast<std::size_t>(n / 2), '\0');
  // Bit 6 is set in ASCII letters and clear in digits, so letters get 9 added: 'A' is 65, and 74 %
  // 16 = 10; '7' is 55, and 55 % 16 = 7. "7A" thus becomes 16 * 7 + 10 = 122.
  auto value = [](unsigned char c) { return (c + 9 * ((c >> 6) & 1)) % 16; };
  for (int k = 0; k < n / 2; ++k) {
    blob[static_cast<std::size_t>(k)] = static_cast<char>(16 * value(text[2 * k]) + value(text[2 * k + 1]));
  }
  // SQLITE_TRANSIENT makes SQLite take its own copy, since blob dies on return.
  sqlite3_result_blob(context, blob.data(), static_cast<int>(blob.size()), SQLITE_TRANSIENT);
}

}  // namespace

void register_unhex_function(sqlite3* db) {
  sqlite3_create_function_v2(db, "unhex", 1, SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr, unhex, nullptr, nullptr,
                             nullptr);
}

Database::~Database() { close(); }

int Database::open(const std::string& path) {
  close();
  int rc = sqlite3_open(path.c_str(), &db_);
  if (rc != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails, and the message belongs to it,
    // so it is read before close(). The null case falls back on the code's general text.
    KX_LOG_WARN(class_logger(), "[" << this << "] sqlite3_open '" << path << "' failed. errmsg="
                                    << (db_ != nullptr ? sqlite3_errmsg(db_) : sqlite3_errstr(rc)));
    close();
    return rc;
  }
  sqlite3_busy_timeout(db_, busy_timeout_ms_);
  register_unhex_function(db_);
  return rc;
}

void Database::close() {
  // Statements are finalized before their connection is closed. Clearing the map and the pointer
  // makes a second close() harmless, which open() and the destructor rely on.
  for (auto& [sql, statement] : statements_) sqlite3_finalize(statement);
  statements_.clear();
  if (db_ != nullptr) sqlite3_close_v2(db_);
  db_ = nullptr;
}

void Database::warn_failed(const std::string& sql, const char* message) const {
  KX_LOG_WARN(class_logger(), "[" << this << "] sql exec failed. sql=" << sql << " errmsg=" << message);
}

int Database::exec(const std::string& sql, Database_Result* result) {
  if (db_ == nullptr) return -1;
  if (result != nullptr) result->clear();
  char** table = nullptr;
  int rows = 0;
  int columns = 0;
  char* message = nullptr;
  if (sqlite3_get_table(db_, sql.c_str(), &table, &rows, &columns, &message) != SQLITE_OK) {
    warn_failed(sql, message != nullptr ? message : sqlite3_errmsg(db_));
    // Both frees accept null, so it does not matter how far the call got.
    sqlite3_free_table(table);
    sqlite3_free(message);
    return -1;
  }
  if (result != nullptr && columns > 0) {
    result->columns = static_cast<std::size_t>(columns);
    // rows does not count the row of names: 2 rows of 3 columns make (2 + 1) * 3 = 9 cells.
    const std::size_t cells = static_cast<std::size_t>(rows + 1) * result->columns;
    result->cells.reserve(cells);
    for (std::size_t i = 0; i < cells; ++i) result->cells.emplace_back(table[i] != nullptr ? table[i] : "");
  }
  sqlite3_free_table(table);
  return 0;
}

sqlite3_stmt* Database::prepared(const std::string& sql) {
  // The text is the key and entries stay until close(), so values that vary belong in the
  // parameters, not in the text.
  auto at = statements_.find(sql);
  if (at != statements_.end()) return at->second;
  sqlite3_stmt* statement = nullptr;
  if (sqlite3_prepare_v2(db_, sql.c_str(), static_cast<int>(sql.size()), &statement, nullptr) != SQLITE_OK) {
    warn_failed(sql, sqlite3_errmsg(db_));
    // A failed statement is not kept, so the next call with this text prepares it again.
    sqlite3_finalize(statement);
    return nullptr;
  }
  statements_.emplace(sql, statement);
  return statement;
}

int Database::exec(const std::string& sql, const std::vector<Value>& parameters, Database_Result* result) {
  if (db_ == nullptr) return -1;
  if (result != nullptr) result->clear();
  sqlite3_stmt* statement = prepared(sql);
  if (statement == nullptr) return -1;
  // SQLite numbers parameters from 1.
  int index = 1;
  for (const Value& v : parameters) {
    if (const auto* number = std::get_if<std::int64_t>(&v)) {
      sqlite3_bind_int64(statement, index++, *number);
    } else {
      const std::string& text = std::get<std::string>(v);
      sqlite3_bind_text(statement, index++, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
    }
  }
  int rc;
  bool first = true;
  while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
    // Rows nobody wants are still stepped through, so that the statement runs to its end.
    if (result == nullptr) continue;
    const int columns = sqlite3_column_count(statement);
    // Names are added with the first row, so a query without rows leaves the result as clear()
    // left it.
    if (first) {
      result->columns = static_cast<std::size_t>(columns);
      for (int c = 0; c < columns; ++c) result->cells.emplace_back(sqlite3_column_name(statement, c));
      first = false;
    }
    for (int c = 0; c < columns; ++c) {
      const auto* text = sqlite3_column_text(statement, c);
      result->cells.emplace_back(text != nullptr ? reinterpret_cast<const char*>(text) : "");
    }
  }
  // The message is read before the reset below, while it still describes the failed step.
  if (rc != SQLITE_DONE) warn_failed(sql, sqlite3_errmsg(db_));
  // A kept statement holds no lock and no text of its last run.
  sqlite3_reset(statement);
  sqlite3_clear_bindings(statement);
  return rc == SQLITE_DONE ? 0 : -1;
}

int Database::begin() { return exec("begin;"); }

int Database::commit() { return exec("commit;"); }

int Database::rollback() {
  // A failed statement may have ended the transaction already.
  return in_transaction() ? exec("rollback;") : 0;
}

// SQLite turns autocommit off between begin and the end of the transaction, so 0 means one is
// open.
bool Database::in_transaction() const { return db_ != nullptr && sqlite3_get_autocommit(db_) == 0; }
