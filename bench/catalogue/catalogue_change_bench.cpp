// What one change costs as the catalogue grows: adding one file (the service thread's part:
// the catalogue, the file's records, its publish database row and the counts) and unpublishing
// a directory of 10,000 files, each in a catalogue of 100,000 files against the same work in
// one of 10,000 in the same run. Goal: both ratios at most 1.5 (the cost follows the change,
// not the catalogue). Also prints the memory the catalogue holds per file.
// Usage: catalogue_change_bench [folder, default $TMPDIR or /tmp]
#include "platform/logging/log.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/core/seed_host_app.h"

#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

SeedFileInfo record(const std::string& path, std::uint64_t n) {
  std::uint8_t cid[20] = {}, gcid[20] = {};
  for (int i = 0; i < 8; ++i) {
    cid[i] = static_cast<std::uint8_t>(n >> (8 * i));
    gcid[i + 8] = static_cast<std::uint8_t>(n >> (8 * i));
  }
  cid[19] = 'C';
  gcid[19] = 'G';
  SeedFileInfo r("666", path, 700000000 + n, cid, 20, gcid, 20, 0, 100);
  r.mid = SeedFileInfo::MID_PUBLISHED;
  return r;
}

long rss_kb() {
  std::ifstream status("/proc/self/status");
  std::string key;
  long value = 0;
  while (status >> key) {
    if (key == "VmRSS:") {
      status >> value;
      return value;
    }
  }
  return 0;
}

struct Costs {
  double add_one = 0;        // seconds per added file
  double unpublish_dir = 0;  // seconds for the directory of 10,000
  double bytes_per_file = 0;
};

// A catalogue of `files` files, the last 10,000 of them in one directory, with their rows.
Costs measure(const std::string& base, int files) {
  const std::string tree = base + "/catalogue-change-" + std::to_string(::getpid()) + "-" + std::to_string(files);
  for (const char* sub : {"bin", "conf", "dat", "sysfile"}) fs::create_directories(tree + "/" + sub);
  std::ofstream(tree + "/conf/seedhost.conf") << "system.file.path=../sysfile/\n";
  fs::current_path(tree + "/bin");
  SeedHostApp::instance().set_config_file_name("../conf/seedhost.conf");
  SeedHostApp::instance().load_conf();

  Costs costs;
  {
    const long before = rss_kb();
    SeedFileList list;
    // Rows are committed in batches, as the service does.
    list.set_row_batching([] {});
    for (int i = 0; i < files; ++i) {
      const bool in_dir = i >= files - 10000;
      const std::string path = in_dir ? "/media/show/f" + std::to_string(i) + ".rm" : "/media/lib" + std::to_string(i % 100) + "/f" + std::to_string(i) + ".rm";
      list.add_seedfile_withcompare(record(path, static_cast<std::uint64_t>(i)), false);
    }
    costs.bytes_per_file = static_cast<double>(rss_kb() - before) * 1024.0 / files;
    // The rows the catalogue's files have, written in one go.
    list.commit_published_rows();
    {
      Published_Database db;
      db.ensure_open("../dat/published");
      db.set_batching(true);
      std::vector<SeedFileInfo> all;
      list.get_loaded_files(all);
      for (const SeedFileInfo& r : all) {
        db.insert_movie(std::string(reinterpret_cast<const char*>(r.gcid.data()), 20),
                        std::string(reinterpret_cast<const char*>(r.cid.data()), 20), r.filesize, r.path);
      }
      db.commit_batch();
    }

    const int adds = 300;
    auto start = Clock::now();
    for (int i = 0; i < adds; ++i) {
      list.add_seedfile_withinit(record("/media/new/f" + std::to_string(i) + ".rm", 900000000ull + i), false);
      list.count_loaded();
      list.count_published();
    }
    list.commit_published_rows();
    costs.add_one = seconds_since(start) / adds;

    start = Clock::now();
    const int removed = list.delete_file(true, "/media/show");
    list.count_loaded();
    list.count_published();
    list.commit_published_rows();
    costs.unpublish_dir = seconds_since(start);
    if (removed != 10000) std::fprintf(stderr, "removed %d files, not 10000\n", removed);
  }
  fs::current_path(base);
  fs::remove_all(tree);
  return costs;
}

}  // namespace

int main(int argc, char** argv) {
  const char* tmp = std::getenv("TMPDIR");
  const std::string base = argc > 1 ? argv[1] : (tmp != nullptr ? tmp : "/tmp");
  const std::string properties = base + "/catalogue-change-" + std::to_string(::getpid()) + ".properties";
  std::ofstream(properties) << "log4cplus.rootLogger=ERROR, N\nlog4cplus.appender.N=log4cplus::NullAppender\n";
  kxlog::configure(properties);
  fs::remove(properties);
  const Costs small = measure(base, 10000);
  const Costs large = measure(base, 100000);
  std::printf("add one file:            %8.1f us at 10,000 files, %8.1f us at 100,000: ratio %.2f (goal <= 1.5)\n",
              small.add_one * 1e6, large.add_one * 1e6, large.add_one / small.add_one);
  std::printf("unpublish 10,000 files:  %8.3f s  at 10,000 files, %8.3f s  at 100,000: ratio %.2f (goal <= 1.5)\n",
              small.unpublish_dir, large.unpublish_dir, large.unpublish_dir / small.unpublish_dir);
  std::printf("catalogue memory:        %8.0f bytes per file at 100,000 files\n", large.bytes_per_file);
  return 0;
}
