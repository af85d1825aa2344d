// Times the publish-path manager's recount after a change of the seed records
// (update_publish_path_info: published counts per listed folder, and both counts of every
// folder that holds records, totals from the all-files snapshot). The reference does the
// least such a recount must: it reads every snapshot row once and counts it in a map by its
// folder. 10,000 records in 500 folders over 100,000 rows: the ratio against the reference
// should stay at most 2. Then four times as much: the recount's own time ratio should be
// about 4 (at most 5).
#include "lookout/c2scomand/console_commands.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/paths/publish_path_manager.h"

#include <sqlite3.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <map>
#include <string>

namespace {

using Clock = std::chrono::steady_clock;

// These paths exist only as text in the snapshot and the records; no media file is created under
// them.
const std::string k_root = "/srv/media";

// Fifty folders share a collection: folder(120) is /srv/media/collection-2/season-120.
std::string folder(std::size_t f) { return k_root + "/collection-" + std::to_string(f / 50) + "/season-" + std::to_string(f); }

// Starts from a fresh file, so the second, larger measurement finds no rows of the first. All
// inserts share one transaction; otherwise each row would be committed by itself, which is far
// slower for 100,000 rows and more.
void fill_snapshot(const std::string& file, std::size_t folders, std::size_t rows_per_folder) {
  std::filesystem::remove(file);
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "create table allfiles ( filepath varchar(255), primary key(filepath) ); begin;", nullptr, nullptr,
               nullptr);
  sqlite3_stmt* insert = nullptr;
  sqlite3_prepare_v2(db, "insert into allfiles ( filepath ) values ( ? );", -1, &insert, nullptr);
  for (std::size_t f = 0; f < folders; ++f) {
    for (std::size_t i = 0; i < rows_per_folder; ++i) {
      const std::string path = folder(f) + "/episode-" + std::to_string(i) + ".rmvb";
      // SQLITE_TRANSIENT makes SQLite take its own copy, because path is destroyed at the end of
      // each pass.
      sqlite3_bind_text(insert, 1, path.c_str(), static_cast<int>(path.size()), SQLITE_TRANSIENT);
      sqlite3_step(insert);
      // A stepped statement must be reset before it can be bound and run again.
      sqlite3_reset(insert);
    }
  }
  // The statement has to be finalized first, as sqlite3_close refuses to close a connection that
  // still has one.
  sqlite3_finalize(insert);
  sqlite3_exec(db, "commit;", nullptr, nullptr, nullptr);
  sqlite3_close(db);
}

// Records reuse the names of the first rows of each folder in the snapshot. Status alternates
// between 0 and 1, so 20 records per folder give the 10 published ones that measure checks for.
void fill_records(CSeedFileManager& seeds, std::size_t folders, std::size_t per_folder) {
  CmdGetSeedResp list;
  for (std::size_t f = 0; f < folders; ++f) {
    for (std::size_t i = 0; i < per_folder; ++i) {
      SeedInfoItem item;
      item.filepath = folder(f) + "/episode-" + std::to_string(i) + ".rmvb";
      item.status = i % 2;
      list.m_seeds.push_back(std::move(item));
    }
  }
  seeds.update_seed_file_info(list);
}

// Every row read once and counted by its folder.
std::size_t reference(const std::string& file) {
  std::map<std::string, std::uint32_t> per_folder;
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_stmt* query = nullptr;
  sqlite3_prepare_v2(db, "select filepath from allfiles;", -1, &query, nullptr);
  while (sqlite3_step(query) == SQLITE_ROW) {
    // The column's text is valid only until the next step, so it is copied out with its byte
    // length.
    const std::string path(reinterpret_cast<const char*>(sqlite3_column_text(query, 0)),
                           static_cast<std::size_t>(sqlite3_column_bytes(query, 0)));
    // The folder is all before the last slash, so the rows of one season share a key and the
    // result is the number of distinct folders.
    ++per_folder[path.substr(0, path.rfind('/'))];
  }
  sqlite3_finalize(query);
  sqlite3_close(db);
  return per_folder.size();
}

// Keeps the shortest of three runs, in seconds, to leave out delays caused by other work.
template <class Work>
double best_of_three(Work&& work) {
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    const auto start = Clock::now();
    work();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

// Best times in seconds for the same snapshot.
struct Timing {
  double recount;
  double reference;
};

// Each folder gets 200 rows and 20 records: 500 folders make 100,000 rows and 10,000 records, 2000
// folders four times both. The data is filled in before any clock starts.
Timing measure(const std::filesystem::path& tree, std::size_t folders) {
  const std::string snapshot = (tree / "dat" / "allfiles_snapshot").string();
  fill_snapshot(snapshot, folders, 200);
  CSeedFileManager seeds;
  fill_records(seeds, folders, 20);
  CMonitorSettings store((tree / "dat" / "monitor.dat").string());
  store.set_string("seedhost.seedfile.dir.list", k_root);
  CPublishPathManager manager(store);

  Timing t{};
  t.reference = best_of_three([&] { reference(snapshot); });
  t.recount = best_of_three([&] { manager.update_publish_path_info(seeds); });
  PathCount first;
  manager.get_path_info(folder(0), first);
  std::uint32_t total = 0, published = 0;
  manager.recount_totals();
  manager.get_totals(total, published);
  // A fast but wrong recount would make the timing worthless, so wrong counts end the program with
  // 1. For 500 folders the totals must be 100,000 and 5,000 published, and folder 0 must show 200
  // and 10.
  if (first.total != 200 || first.published != 10 || total != folders * 200 || published != folders * 10) {
    std::fprintf(stderr, "wrong counts: folder %u/%u, totals %u/%u\n", first.total, first.published, total, published);
    std::exit(1);
  }
  std::printf("%6zu records, %4zu folders, %7zu rows: recount %.4f s, reference %.4f s, ratio %.2f\n", folders * 20,
              folders, folders * 200, t.recount, t.reference, t.recount / t.reference);
  return t;
}

}  // namespace

// Exits with 0 when both limits hold, 2 when either is exceeded, and 1 when the temporary folder
// cannot be made or a count is wrong.
int main() {
  char pattern[] = "/tmp/path-counts-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path tree = pattern;
  // SQLite creates the snapshot file but not its folder, so dat has to exist before measure runs.
  for (const char* sub : {"bin", "conf", "dat"}) std::filesystem::create_directories(tree / sub);
  init_app_paths((tree / "bin").string());

  const Timing small = measure(tree, 500);
  const Timing large = measure(tree, 2000);
  const double against_reference = small.recount / small.reference;
  // Compares the recount with itself, so the machine's speed cancels out: 0.1 s growing to 0.4 s
  // gives 4, while quadratic work would give about 16.
  const double growth = large.recount / small.recount;
  std::printf("recount / reference at 100,000 rows: %.2f (limit 2) %s\n", against_reference,
              against_reference <= 2.0 ? "ok" : "TOO SLOW");
  std::printf("recount 400,000 / 100,000 rows: %.2f (linear: 4, limit 5) %s\n", growth, growth <= 5.0 ? "ok" : "TOO SLOW");
  std::filesystem::remove_all(tree);
  return against_reference <= 2.0 && growth <= 5.0 ? 0 : 2;
}
