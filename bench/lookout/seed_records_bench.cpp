// Times the seed-file manager's full update (the seed list of request 8, one ".idx" record read
// per file) with 10,000 and then 40,000 published files whose records lie on disk, warm in the
// page cache. The reference is the smaller run itself: four times the files should take about
// four times as long (at most five). Then a window looks records up on another thread while
// the larger update runs: its longest wait is compared with the update's time (at most a
// tenth), which shows that the reads happen outside the lock.
#include "common/record_name.h"
#include "lookout/c2scomand/console_commands.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/seed_file_manager.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

namespace {

using Clock = std::chrono::steady_clock;

std::string media_path(std::size_t i) {
  return "/srv/media/collection-" + std::to_string(i / 500) + "/episode-" + std::to_string(i) + ".rmvb";
}

// The records as the publish service writes them (17 keys).
void write_records(const std::filesystem::path& sysfile, std::size_t files) {
  for (std::size_t i = 0; i < files; ++i) {
    const std::string path = media_path(i);
    std::ofstream out(record_file_path(sysfile.string(), path + ".idx"), std::ios::binary);
    out << "## DO NOT MODIFY THIS FILE!!\nCID=0123456789ABCDEF0123456789ABCDEF01234567\n"
           "GCID=89ABCDEF0123456789ABCDEF0123456789ABCDEF\ntotal_p2p40_uploaded=0\ntotal_p2p50_uploaded=0\n"
           "down_url=p2p://example/"
        << i << "\npub_first_time=20261217 10:00:00\npub_last_time=20261217 10:00:00\nvod_url=\nquma_url=quma://"
        << path << "\nvod_length=2700\nlast_modify_time=" << 1800000000 + i << "\nmid=1\nbuf_adv=\npause_adv=\n"
        << "running_adv=\ntext_adv=\nfilesize=" << 700u * 1024 * 1024 + i << "\n";
  }
}

CmdGetSeedResp seed_list(std::size_t files) {
  CmdGetSeedResp response;
  response.m_seeds.reserve(files);
  for (std::size_t i = 0; i < files; ++i) {
    SeedInfoItem item;
    item.filepath = media_path(i);
    item.filesize = 700u * 1024 * 1024 + i;
    item.bitrate = 450;
    item.status = i % 2;
    item.quma_url = "quma://" + item.filepath;
    item.buf_adv = "http://ads.example/buffer.swf";
    response.m_seeds.push_back(std::move(item));
  }
  return response;
}

// Best of three updates, in seconds.
double time_update(CSeedFileManager& manager, std::size_t files) {
  const CmdGetSeedResp list = seed_list(files);
  double best = 1e9;
  for (int run = 0; run < 3; ++run) {
    CmdGetSeedResp copy = list;
    const auto start = Clock::now();
    manager.update_seed_file_info(copy);
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  if (manager.record_count() != files) {
    std::fprintf(stderr, "update left %zu records, not %zu\n", manager.record_count(), files);
    std::exit(1);
  }
  std::printf("%7zu records: %8.3f s\n", files, best);
  return best;
}

}  // namespace

int main() {
  char pattern[] = "/tmp/seed-records-bench-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) return 1;
  const std::filesystem::path tree = pattern;
  std::filesystem::create_directories(tree / "bin");
  std::filesystem::create_directories(tree / "sysfile");
  init_app_paths((tree / "bin").string());
  constexpr std::size_t k_small = 10000;
  constexpr std::size_t k_large = 40000;
  write_records(tree / "sysfile", k_large);

  CSeedFileManager manager;
  std::printf("warm-up:\n");
  time_update(manager, k_large);
  const double small = time_update(manager, k_small);
  const double large = time_update(manager, k_large);
  const double ratio = large / small;
  std::printf("ratio 40,000 / 10,000 records: %.2f (linear: 4, limit 5) %s\n", ratio, ratio <= 5.0 ? "ok" : "TOO SLOW");

  // A window's lookups while the worker replaces the set.
  std::atomic<bool> running{true};
  double longest_wait = 0;
  std::size_t lookups = 0;
  std::thread window([&] {
    while (running) {
      const auto start = Clock::now();
      manager.get_seed_file_info(media_path(lookups % k_large));
      longest_wait = std::max(longest_wait, std::chrono::duration<double>(Clock::now() - start).count());
      ++lookups;
    }
  });
  CmdGetSeedResp list = seed_list(k_large);
  const auto start = Clock::now();
  manager.update_seed_file_info(list);
  const double update = std::chrono::duration<double>(Clock::now() - start).count();
  running = false;
  window.join();
  const double wait_ratio = longest_wait / update;
  std::printf("concurrent lookups: %zu, longest %.6f s during a %.3f s update: ratio %.4f (limit 0.1) %s\n", lookups,
              longest_wait, update, wait_ratio, wait_ratio <= 0.1 ? "ok" : "TOO SLOW");

  std::filesystem::remove_all(tree);
  return ratio <= 5.0 && wait_ratio <= 0.1 ? 0 : 2;
}
