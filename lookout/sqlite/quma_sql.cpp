/*
 * Works on two SQLite files: play statistics, summed per day and domain into ref_total, and the
 * allfiles table of media paths. Each public call opens its own connection; the forms without a
 * base folder pass on the one from app_paths(). Folder queries, deletions and replacements share
 * folder_condition and bind_folder, which turn the folder's text into a key range, so the text has
 * to end in '/' or neighbours such as "/ab/" fall into the range of "/a". Failures are logged, and
 * the calls that return a result report them as an empty list, false or a negative code.
 */
#include "lookout/sqlite/quma_sql.h"

#include "lookout/core/app_paths.h"
#include "lookout/core/console_utility.h"
#include "lookout/sqlite/quma_db.h"
#include "platform/logging/log.h"

#include <optional>

namespace {

log4cplus::Logger& quma_sql_logger() {
  static log4cplus::Logger instance = kxlog::get("StatQuery");
  return instance;
}

// The base is joined without a separator, so it has to end in '/'.
std::string stat_ref_file(const std::string& base) { return base + "stat/stat_ref"; }
std::string snapshot_file(const std::string& base) { return base + "dat/allfiles_snapshot"; }

void log_failure(const char* what, int code, const Quma_Db& db) {
  KX_LOG_ERROR(quma_sql_logger(), what << code << "，reason: " << db.error_text());
}

// Noon of the local calendar day `days_back` days before the day of `now`: a day of 23 or 25
// hours (daylight saving) neither skips a day nor names today.
std::time_t day_before(std::time_t now, int days_back) {
  std::tm parts{};
  localtime_r(&now, &parts);
  // The day may drop to zero or below, and mktime carries it into the month before: 2 March less 3
  // gives day -1, which is 27 February in a common year.
  parts.tm_mday -= days_back;
  parts.tm_hour = 12;
  parts.tm_min = 0;
  parts.tm_sec = 0;
  // Lets mktime work out whether daylight saving applies on the target day, instead of keeping the
  // setting of today.
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// Sums one day at most once: rows already in ref_total for that date end the call. If the day's
// stat_ table does not exist, preparing the insert fails, which is logged, and the caller goes on
// with the next day.
void sum_day(Quma_Db& db, const std::string& day) {
  const std::string count_sql = "select count(*) from ref_total where date=?;";
  KX_LOG_DEBUG(quma_sql_logger(), "str_sql=" << count_sql << " [" << day << "]");
  Quma_Statement count(db, count_sql);
  count.bind(1, day);
  const int counted = count.step();
  if (counted != SQLITE_ROW) {
    log_failure("get_table error, code: ", counted, db);
    return;
  }
  // A day whose table is empty adds no rows under the group by, so its count stays 0 and it is
  // tried again at the next call.
  if (count.text(0) != "0") {
    KX_LOG_DEBUG(quma_sql_logger(), "record already exist");
    return;
  }
  // The table name is made from the date alone; the day's value is bound.
  const std::string insert_sql = "insert into ref_total select ?, domain, count( distinct(cid) ), count(*) from stat_" +
                                 day + " group by domain;";
  KX_LOG_DEBUG(quma_sql_logger(), "str_sql=" << insert_sql << " [" << day << "]");
  Quma_Statement insert(db, insert_sql);
  insert.bind(1, day);
  const int inserted = insert.step();
  if (inserted != SQLITE_DONE) {
    log_failure("get_table error, code: ", inserted, db);
    return;
  }
  KX_LOG_DEBUG(quma_sql_logger(), "insert value success");
}

// The paths of a folder are the byte range from its text up to its text with the last byte
// raised by one ("/a/" .. "/a0"): the primary key's index answers it, and letters keep their
// case, where LIKE scanned the table and took /A/ for /a/.
std::optional<std::string> prefix_end(std::string prefix) {
  // A trailing 0xFF byte cannot be raised, so it is dropped and the byte before it raised: "a"
  // followed by 0xFF ends at "b". An empty text, or one of 0xFF bytes alone, has no upper end. The
  // unsigned cast matters where char is signed, since 0xFF would read as -1 there.
  while (!prefix.empty()) {
    const auto last = static_cast<unsigned char>(prefix.back());
    if (last < 0xFF) {
      prefix.back() = static_cast<char>(last + 1);
      return prefix;
    }
    prefix.pop_back();
  }
  return std::nullopt;
}

// The condition on `filepath` with ?1 the folder and ?2 the end of its range (when it has one).
// Direct files: a '.' in the rest of the path and no '/' followed further on by a '.'. The
// patterns are fixed texts applied to the rest, so the folder's own characters match literally.
std::string folder_condition(const std::string& dir, bool direct) {
  std::string condition = prefix_end(dir) ? "filepath >= ?1 and filepath < ?2" : "filepath >= ?1";
  // For "/a/" the rest of "/a/x.rm" is "x.rm" and passes; "b/y.rm", from "/a/b/y.rm", passes the
  // first pattern but is excluded by the second, because glob's '*' also matches '/'. substr
  // counts from 1, hence the + 1.
  if (direct) {
    condition +=
        " and substr(filepath, length(?1) + 1) glob '*.*'"
        " and not substr(filepath, length(?1) + 1) glob '*/*.*'";
  }
  return condition;
}

// Binds ?2 exactly when folder_condition has written it; both ask prefix_end, so the two have to
// change together.
void bind_folder(Quma_Statement& statement, const std::string& dir) {
  statement.bind(1, dir);
  if (const auto end = prefix_end(dir)) statement.bind(2, *end);
}

// Leaves the transaction to the caller: replace_rows rolls back on false, while a lone deletion
// runs as a single statement that SQLite applies whole or not at all.
bool delete_rows(Quma_Db& db, const std::string& dir, bool direct) {
  const std::string sql = "delete from allfiles where " + folder_condition(dir, direct) + ";";
  KX_LOG_DEBUG(quma_sql_logger(), "sql = " << sql << " [" << dir << "]");
  Quma_Statement statement(db, sql);
  bind_folder(statement, dir);
  const int result = statement.step();
  if (result != SQLITE_DONE) {
    log_failure("delete error, code: ", result, db);
    return false;
  }
  if (direct) {
    KX_LOG_DEBUG(quma_sql_logger(), "all files' records only in " << dir << " have been deleted.");
  } else {
    KX_LOG_DEBUG(quma_sql_logger(), "all files including subdirs' records in " << dir << " have been deleted.");
  }
  return true;
}

void insert_rows(Quma_Db& db, const std::vector<std::string>& paths) {
  const std::string sql = "insert into allfiles ( filepath ) values ( ? );";
  KX_LOG_DEBUG(quma_sql_logger(), "sql = " << sql);
  Quma_Statement statement(db, sql);
  std::size_t n = 0;
  for (const std::string& path : paths) {
    ++n;
    statement.bind(1, path);
    // A failing insert ends only its own statement; the transaction and the other rows go on.
    const int result = statement.step();
    // Needed before the next bind, and done ahead of the result test so that a failed row also
    // leaves the statement ready for the next path.
    statement.reset();
    if (result != SQLITE_DONE) {
      log_failure("insert error, code: ", result, db);
      continue;
    }
    KX_LOG_DEBUG(quma_sql_logger(), "[" << n << "/" << paths.size() << "] " << path << " added.");
  }
}

bool run(Quma_Db& db, const char* sql, const char* failure) {
  KX_LOG_DEBUG(quma_sql_logger(), "sql = " << sql);
  const int result = db.exec(sql);
  if (result == SQLITE_OK) return true;
  log_failure(failure, result, db);
  return false;
}

// The write lock is taken at the start, so a busy database is waited for before any change.
bool begin(Quma_Db& db) { return run(db, "begin immediate;", "begin transaction error, code: "); }

void commit(Quma_Db& db) {
  // A commit that fails can leave the transaction open, so it is rolled back and the rows from
  // before stay.
  if (!run(db, "commit;", "commit error, code: ")) db.exec("rollback;");
}

// Deletion and inserts share one transaction, so another connection sees the old rows or the new
// ones, not an emptied folder between them.
void replace_rows(const std::string& base, const std::string& dir, const std::vector<std::string>& paths,
                  bool direct) {
  Quma_Db db(snapshot_file(base), quma_sql_logger());
  if (!db.is_open() || !begin(db)) return;
  if (!delete_rows(db, dir, direct)) {
    db.exec("rollback;");
    return;
  }
  insert_rows(db, paths);
  commit(db);
}

// An error part-way returns false after some rows have already gone to `visit`; a caller that
// wants all or nothing has to discard them, as query_folder does. The view passed to `visit` is
// good only during that call, because the next step invalidates it.
bool visit_folder(const std::string& base, const std::string& dir, bool direct,
                  const std::function<void(std::string_view)>& visit) {
  Quma_Db db(snapshot_file(base), quma_sql_logger());
  if (!db.is_open()) return false;
  const std::string sql = "select filepath from allfiles where " + folder_condition(dir, direct) + " order by filepath;";
  KX_LOG_DEBUG(quma_sql_logger(), "str_sql = " << sql << " [" << dir << "]");
  Quma_Statement statement(db, sql);
  bind_folder(statement, dir);
  int result;
  while ((result = statement.step()) == SQLITE_ROW) visit(statement.text_view(0));
  if (result != SQLITE_DONE) {
    log_failure("get_table error, code: ", result, db);
    return false;
  }
  return true;
}

std::vector<std::string> query_folder(const std::string& base, const std::string& dir, bool direct) {
  std::vector<std::string> paths;
  if (!visit_folder(base, dir, direct, [&](std::string_view path) { paths.emplace_back(path); })) paths.clear();
  return paths;
}

}  // namespace

// The text from day_text serves both as the date value and as the ending of the day's table name,
// so its form has to fit both. A failed creation of ref_total is only logged, and each day then
// reports its own failure.
void invokeDBStatRef(const std::string& base, std::time_t now, Day_Text_Fn day_text) {
  KX_LOG_INFO(quma_sql_logger(), "invokeDBStatRef");
  Quma_Db db(stat_ref_file(base), quma_sql_logger());
  if (!db.is_open()) return;
  const char* create_sql = "create table if not exists ref_total ( date, domain, cid_count, play_count );";
  KX_LOG_DEBUG(quma_sql_logger(), "str_sql=" << create_sql);
  const int created = db.exec(create_sql);
  if (created != SQLITE_OK) log_failure("get_table error, code: ", created, db);
  // Yesterday back to seven days ago; today's table is still being written.
  for (int i = 1; i <= 7; ++i) sum_day(db, day_text(day_before(now, i)));
}

// Returns 0 with rows, -1 when the file does not open, -2 when the query fails and -3 when the
// range holds no rows; `out` is empty in the three failing cases. Dates are compared as stored, so
// from and to have to use the form in which the days were written.
int queryDBStatRef(const std::string& base, const std::string& from, const std::string& to,
                   std::map<std::string, RefTotalRow>& out) {
  out.clear();
  Quma_Db db(stat_ref_file(base), quma_sql_logger());
  if (!db.is_open()) return -1;
  // A domain with 3 and 5 distinct cids and 10 and 4 plays on two days comes out as 5 and 14: the
  // cid count is the highest single day, the plays are added up.
  const std::string sql =
      "select domain, max(cid_count), sum(play_count) from ref_total where date>=? and date<=? group by domain;";
  KX_LOG_DEBUG(quma_sql_logger(), "str_sql=" << sql << " [" << from << ", " << to << "]");
  Quma_Statement statement(db, sql);
  statement.bind(1, from);
  statement.bind(2, to);
  // Collected aside, so a failure half-way leaves `out` empty instead of partly filled.
  std::vector<RefTotalRow> rows;
  int result;
  while ((result = statement.step()) == SQLITE_ROW) {
    rows.push_back({statement.text(0), statement.text(1), statement.text(2)});
  }
  if (result != SQLITE_DONE) {
    log_failure("get_table error, code: ", result, db);
    return -2;
  }
  // The page reads an empty range as -3: a result without rows has no columns.
  const int columns = rows.empty() ? 0 : statement.column_count();
  KX_LOG_DEBUG(quma_sql_logger(), "row=" << rows.size() << ", column=" << columns);
  // The statement selects three columns, so only an empty result gets in here.
  if (columns != 3) {
    KX_LOG_ERROR(quma_sql_logger(), "bad column");
    return -3;
  }
  KX_LOG_DEBUG(quma_sql_logger(), statement.column_name(0) << ", " << statement.column_name(1) << ", "
                                                  << statement.column_name(2));
  std::size_t n = 0;
  for (RefTotalRow& row : rows) {
    KX_LOG_DEBUG(quma_sql_logger(), row.domain << ", " << row.movie_count << ", " << row.play_count);
    // Keys are the row numbers as text, counted from "1"; the map orders them as text, so "10"
    // comes before "2".
    out[std::to_string(++n)] = std::move(row);
  }
  return 0;
}

void deleteDBFilesUnder(const std::string& base, const std::string& dir) {
  Quma_Db db(snapshot_file(base), quma_sql_logger());
  if (db.is_open()) delete_rows(db, dir, false);
}

void replaceDBFilesUnder(const std::string& base, const std::string& dir, const std::vector<std::string>& paths) {
  replace_rows(base, dir, paths, false);
}

// Replaces only the rows directly in the folder; those of its subfolders stay.
void replaceDBFilesIn(const std::string& base, const std::string& dir, const std::vector<std::string>& paths) {
  replace_rows(base, dir, paths, true);
}

std::vector<std::string> queryDBFilesUnder(const std::string& base, const std::string& dir) {
  return query_folder(base, dir, false);
}

std::vector<std::string> queryDBFilesIn(const std::string& base, const std::string& dir) {
  return query_folder(base, dir, true);
}
bool visitDBFilesUnder(const std::string& base, const std::string& dir,
                       const std::function<void(std::string_view)>& visit) {
  return visit_folder(base, dir, false, visit);
}

// basePath is read anew at each call, here and in the forms below, so it has to be set before the
// first one.
void invokeDBStatRef() { invokeDBStatRef(app_paths().basePath, std::time(nullptr), date_string); }

int queryDBStatRef(const std::string& from, const std::string& to, std::map<std::string, RefTotalRow>& out) {
  return queryDBStatRef(app_paths().basePath, from, to, out);
}

void deleteDBFilesUnder(const std::string& dir) { deleteDBFilesUnder(app_paths().basePath, dir); }

void replaceDBFilesUnder(const std::string& dir, const std::vector<std::string>& paths) {
  replaceDBFilesUnder(app_paths().basePath, dir, paths);
}

void replaceDBFilesIn(const std::string& dir, const std::vector<std::string>& paths) {
  replaceDBFilesIn(app_paths().basePath, dir, paths);
}

std::vector<std::string> queryDBFilesUnder(const std::string& dir) { return queryDBFilesUnder(app_paths().basePath, dir); }

std::vector<std::string> queryDBFilesIn(const std::string& dir) { return queryDBFilesIn(app_paths().basePath, dir); }
bool visitDBFilesUnder(const std::string& dir, const std::function<void(std::string_view)>& visit) {
  return visitDBFilesUnder(app_paths().basePath, dir, visit);
}
