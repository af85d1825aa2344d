/*
 * Each query opens its own read-only connection and returns every value as text, so a file that
 * does not exist is reported as nothing instead of being created. local_time converts in the
 * process-wide zone, so set_time_zone has to run before it.
 */
#include "stat_files.h"

#include "tests/support/sqlite_file.h"

#include <sqlite3.h>

#include <stdlib.h>

namespace stattest {

std::optional<Rows> query(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
    // A failed open usually still leaves a handle that must be released, and closing null does
    // nothing.
    sqlite3_close(db);
    return std::nullopt;
  }
  Rows rows;
  auto collect = [](void* out, int columns, char** values, char**) {
    std::vector<std::string> row;
    for (int i = 0; i < columns; ++i) row.emplace_back(values[i] ? values[i] : "");
    static_cast<Rows*>(out)->push_back(std::move(row));
    return 0;
  };
  const int rc = sqlite3_exec(db, sql.c_str(), collect, &rows, nullptr);
  sqlite3_close(db);
  if (rc != SQLITE_OK) return std::nullopt;
  return rows;
}

bool exec(const std::string& file, const std::string& sql) { return kxtest::sqlite_exec(file, sql); }

void set_time_zone(const char* tz) {
  ::setenv("TZ", tz, 1);
  ::tzset();
}

std::time_t local_time(int year, int month, int day, int hour, int minute, int second) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = hour;
  t.tm_min = minute;
  t.tm_sec = second;
  // A negative flag makes mktime work out itself whether daylight saving applies.
  t.tm_isdst = -1;
  return std::mktime(&t);
}

}  // namespace stattest
