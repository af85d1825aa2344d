// The all-files snapshot's folder work, each timing the median of runs taken in turns with its
// reference:
// - replacing the 10,000 rows of a folder (delete and inserts in one transaction) against a
//   plain prepared insert of 10,000 paths in one transaction;
// - listing a 1,000-file folder among 400,000 rows against the same among 100,000 rows: with the
//   primary key's index the time hardly grows with the table.
// Prints both ratios and exits 1 when one is above 1.5.
#include "lookout/sqlite/quma_sql.h"
#include "platform/logging/log.h"

#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double median(std::vector<double> times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

void exec(const std::string& file, const std::string& sql) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

const char* const create_sql = "create table if not exists allfiles ( filepath varchar(255), primary key(filepath) );";

// The reference: what a replacement must at least do, one prepared insert per path in one
// transaction.
void plain_insert(const std::string& file, const std::vector<std::string>& paths) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "begin;", nullptr, nullptr, nullptr);
  sqlite3_stmt* stmt = nullptr;
  sqlite3_prepare_v2(db, "insert into allfiles ( filepath ) values ( ? );", -1, &stmt, nullptr);
  for (const std::string& path : paths) {
    sqlite3_bind_text(stmt, 1, path.data(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
    sqlite3_step(stmt);
    sqlite3_reset(stmt);
  }
  sqlite3_finalize(stmt);
  sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

std::vector<std::string> folder(const std::string& dir, int files) {
  std::vector<std::string> paths;
  for (int i = 0; i < files; ++i) paths.push_back(dir + "movie" + std::to_string(i) + ".rmvb");
  return paths;
}

// A snapshot of `rows` paths in folders of 1,000 files, one of them "/srv/media/target/".
void fill(const std::string& file, int rows) {
  std::filesystem::remove(file);
  exec(file, create_sql);
  std::vector<std::string> paths;
  for (int f = 0; f * 1000 < rows; ++f) {
    const std::string dir = f == rows / 2000 ? "/srv/media/target/" : "/srv/media/d" + std::to_string(f) + "/";
    for (const std::string& p : folder(dir, 1000)) paths.push_back(p);
  }
  plain_insert(file, paths);
}

}  // namespace

int main() {
  // The console's logging is configured by its properties file; per-row DEBUG lines are off there.
  kxlog::get("StatQuery").setLogLevel(log4cplus::INFO_LOG_LEVEL);
  char pattern[] = "/tmp/snapshot-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 2;
  const std::string base = std::string(pattern) + "/";
  std::filesystem::create_directories(base + "dat");
  const std::string file = base + "dat/allfiles_snapshot";

  // Both start from a snapshot of 10,000 rows: the reference adds another folder's 10,000, the
  // replacement swaps the folder's own rows for the same paths found again.
  const std::vector<std::string> paths = folder("/srv/media/movies/", 10000);
  const std::vector<std::string> others = folder("/srv/media/others/", 10000);
  std::vector<double> reference_times, replace_times;
  for (int i = 0; i < 9; ++i) {
    std::filesystem::remove(file);
    exec(file, create_sql);
    plain_insert(file, others);
    auto start = Clock::now();
    plain_insert(file, paths);
    reference_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());

    std::filesystem::remove(file);
    exec(file, create_sql);
    plain_insert(file, paths);
    start = Clock::now();
    replaceDBFilesUnder(base, "/srv/media/movies/", paths);
    replace_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double reference = median(reference_times);
  const double replace = median(replace_times);
  const double replace_ratio = replace / reference;
  std::printf("replace 10000 rows: %.1f ms, plain insert: %.1f ms, ratio %.2f\n", replace * 1e3, reference * 1e3,
              replace_ratio);

  // Two snapshots side by side, listed in turns so that the machine's drift hits both alike.
  const std::string large_base = std::string(pattern) + "/large/";
  std::filesystem::create_directories(large_base + "dat");
  fill(file, 100000);
  fill(large_base + "dat/allfiles_snapshot", 400000);
  std::vector<double> small_times, large_times;
  std::size_t small_listed = 0, listed = 0;
  for (int i = 0; i < 101; ++i) {
    auto start = Clock::now();
    small_listed = queryDBFilesUnder(base, "/srv/media/target/").size();
    small_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
    start = Clock::now();
    listed = queryDBFilesUnder(large_base, "/srv/media/target/").size();
    large_times.push_back(std::chrono::duration<double>(Clock::now() - start).count());
  }
  const double small = median(small_times);
  const double large = median(large_times);
  const double list_ratio = large / small;
  std::printf("list 1000 of 400000 rows: %.2f ms, of 100000 rows: %.2f ms, ratio %.2f (%zu, %zu listed)\n",
              large * 1e3, small * 1e3, list_ratio, listed, small_listed);

  std::filesystem::remove_all(pattern);
  return replace_ratio <= 1.5 && list_ratio <= 1.5 && listed == 1000 && small_listed == 1000 ? 0 : 1;
}
