/*
 * Ties an SQLite connection and a prepared statement to objects whose destructors close and
 * finalize them. Failures are kept, not thrown: a failed open leaves the handle null, and a failed
 * prepare leaves its code for step() to return. A statement has to go before its connection,
 * because sqlite3_close refuses one that still has statements.
 */
#include "lookout/sqlite/quma_db.h"

#include "platform/logging/log.h"

namespace {

// A statement that meets tessera's writer or the recount thread waits this long for the lock
// instead of failing and reading as an empty folder.
constexpr int busy_timeout_ms = 5000;

}  // namespace

Quma_Db::Quma_Db(const std::string& file, const log4cplus::Logger& logger) {
  sqlite3* db = nullptr;
  if (sqlite3_open(file.c_str(), &db) != SQLITE_OK) {
    KX_LOG_ERROR(logger, "open db fail: " << file);
    // SQLite can hand out a handle even when opening fails, so it has to be closed here; closing
    // null does nothing.
    sqlite3_close(db);
    return;
  }
  KX_LOG_DEBUG(logger, "open db succ: " << file);
  sqlite3_busy_timeout(db, busy_timeout_ms);
  db_ = db;
}

Quma_Db::~Quma_Db() { sqlite3_close(db_); }

int Quma_Db::exec(const char* sql) { return sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

std::string Quma_Db::error_text() const { return sqlite3_errmsg(db_); }

Quma_Statement::Quma_Statement(Quma_Db& db, const std::string& sql)
    : prepared_(sqlite3_prepare_v2(db.handle(), sql.c_str(), -1, &stmt_, nullptr)) {}

Quma_Statement::~Quma_Statement() { sqlite3_finalize(stmt_); }

void Quma_Statement::bind(int index, const std::string& text) {
  // SQLITE_TRANSIENT makes SQLite copy the text, so the caller's string need not live until the
  // step.
  sqlite3_bind_text(stmt_, index, text.data(), static_cast<int>(text.size()), SQLITE_TRANSIENT);
}

// A null statement means that preparing failed, so callers can check for that together with the
// step's own errors.
int Quma_Statement::step() { return stmt_ == nullptr ? prepared_ : sqlite3_step(stmt_); }

void Quma_Statement::reset() {
  sqlite3_reset(stmt_);
  sqlite3_clear_bindings(stmt_);
}

int Quma_Statement::column_count() const { return sqlite3_column_count(stmt_); }

std::string Quma_Statement::column_name(int column) const {
  const char* name = sqlite3_column_name(stmt_, column);
  return name == nullptr ? std::string() : std::string(name);
}

std::string Quma_Statement::text(int column) const { return std::string(text_view(column)); }

std::string_view Quma_Statement::text_view(int column) const {
  const unsigned char* value = sqlite3_column_text(stmt_, column);
  if (value == nullptr) return {};
  // The size is asked for after sqlite3_column_text, so it is the length of the text form of the
  // value.
  return std::string_view(reinterpret_cast<const char*>(value), static_cast<std::size_t>(sqlite3_column_bytes(stmt_, column)));
}
