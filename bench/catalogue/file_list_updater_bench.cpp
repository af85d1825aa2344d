// The file-list updater's scan cycle beside a catalogue of 100,000 files (by default): the
// memory the cycle takes above what the process held before it, and the longest that a call on
// the catalogue waited for its lock meanwhile; against, in the same run, a copy of the same
// catalogue and the wait it causes (what a cycle once held and did to read the catalogue).
// The cycle rescans an empty publish directory, so that it does nothing but read the catalogue
// and compare: no file is hashed, no record written. Beside them, the list that a cycle keeps
// of the files it loaded, filled with as many files as the catalogue holds (a first scan of a
// full library), against the same copy.
// Usage: file_list_updater_bench [file count, default 100000]
#include "platform/logging/log.h"
#include "tessera/catalogue/file_list_updater.h"
#include "tessera/catalogue/loaded_files.h"
#include "tessera/catalogue/seed_file_channel.h"
#include "tessera/catalogue/seed_file_list.h"
#include "tessera/core/seed_host_app.h"
#include "tests/support/wait_for.h"

#include <malloc.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <new>
#include <string>
#include <thread>

namespace fs = std::filesystem;

// Every allocation of the program is counted, so that the bytes live at any moment and the most
// live since a reset can be read.
namespace {

std::atomic<std::int64_t> g_live{0};
std::atomic<std::int64_t> g_peak{0};

void note_allocated(void* p) {
  const auto size = static_cast<std::int64_t>(::malloc_usable_size(p));
  const auto now = g_live.fetch_add(size) + size;
  auto peak = g_peak.load();
  while (now > peak && !g_peak.compare_exchange_weak(peak, now)) {
  }
}

void* counted_new(std::size_t size) {
  void* p = std::malloc(size == 0 ? 1 : size);
  if (p == nullptr) throw std::bad_alloc();
  note_allocated(p);
  return p;
}

void counted_delete(void* p) {
  if (p == nullptr) return;
  g_live.fetch_sub(static_cast<std::int64_t>(::malloc_usable_size(p)));
  std::free(p);
}

}  // namespace

void* operator new(std::size_t size) { return counted_new(size); }
void* operator new[](std::size_t size) { return counted_new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  try {
    return counted_new(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return operator new(size, tag); }
void operator delete(void* p) noexcept { counted_delete(p); }
void operator delete[](void* p) noexcept { counted_delete(p); }
void operator delete(void* p, std::size_t) noexcept { counted_delete(p); }
void operator delete[](void* p, std::size_t) noexcept { counted_delete(p); }

namespace {

using Clock = std::chrono::steady_clock;

double megabytes(std::int64_t bytes) { return static_cast<double>(bytes) / (1024.0 * 1024.0); }

// A path as media libraries name their files, about 70 bytes.
std::string media_path(int i) {
  char text[128];
  std::snprintf(text, sizeof text, "/data/vod/library/category-%02d/series-%04d/episode-%06d-1080p.rmvb", i % 17,
                i / 50, i);
  return text;
}

SeedFileInfo record_of(int i) {
  std::uint8_t cid[20] = {}, gcid[20] = {};
  for (int b = 0; b < 4; ++b) {
    cid[b] = static_cast<std::uint8_t>(i >> (8 * b));
    gcid[b] = static_cast<std::uint8_t>(~i >> (8 * b));
  }
  SeedFileInfo record("666", media_path(i), 700000000ull + static_cast<std::uint64_t>(i), cid, 20, gcid, 20, 0, 100);
  record.mid = SeedFileInfo::MID_PUBLISHED;
  return record;
}

// Calls on the catalogue, as the service thread makes them, for as long as it lives; keeps the
// longest that one of them took (almost all of it waiting for the lock).
class Lock_Probe {
 public:
  explicit Lock_Probe(const SeedFileList& live)
      : thread_([this, &live] {
          while (!done_) {
            const auto start = Clock::now();
            live.count_loaded();
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
            longest_ = std::max(longest_.load(), ms);
            std::this_thread::sleep_for(std::chrono::microseconds(200));
          }
        }) {}
  ~Lock_Probe() {
    done_ = true;
    thread_.join();
  }
  double longest_ms() const { return longest_; }

 private:
  std::atomic<bool> done_{false};
  std::atomic<double> longest_{0};
  std::thread thread_;
};

struct Cost {
  std::int64_t peak_bytes = 0;  // above what was live before
  double longest_wait_ms = 0;
};

Cost measure(const SeedFileList& live, const std::function<void()>& work) {
  Lock_Probe probe(live);
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  const std::int64_t before = g_live.load();
  g_peak = before;
  work();
  Cost cost;
  cost.peak_bytes = g_peak.load() - before;
  cost.longest_wait_ms = probe.longest_ms();
  return cost;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 100000;
  const char* tmp = std::getenv("TMPDIR");
  std::string tree = std::string(tmp != nullptr ? tmp : "/tmp") + "/kx-updater-bench-XXXXXX";
  if (::mkdtemp(tree.data()) == nullptr) return 1;
  for (const char* sub : {"bin", "conf", "dat", "stat", "sysfile", "log", "media/pub"}) {
    fs::create_directories(tree + "/" + sub);
  }
  std::ofstream(tree + "/conf/seedhost.conf") << "system.file.path=../sysfile/\n";
  std::ofstream(tree + "/conf/log.properties")
      << "log4cplus.rootLogger=ERROR, N\nlog4cplus.appender.N=log4cplus::NullAppender\n";
  fs::current_path(tree + "/bin");
  kxlog::configure("../conf/log.properties");
  SeedHostApp& app = SeedHostApp::instance();
  app.set_config_file_name("../conf/seedhost.conf");
  app.load_conf();

  SeedFileList live;
  for (int i = 0; i < count; ++i) live.add_seedfile_withcompare(record_of(i), false);
  // What the cycle posts is dropped: the service thread's part is not measured here.
  Seed_File_Channel::connect([](int, std::unique_ptr<SeedFileInfo>) {}, live);

  const Cost copy = measure(live, [&live] {
    SeedFileList snapshot(live);
    if (snapshot.size() != live.size()) std::abort();
  });

  const Cost loaded = measure(live, [count] {
    Loaded_Files files;
    for (int i = 0; i < count; ++i) files.add(record_of(i));
    if (files.size() != static_cast<std::size_t>(count)) std::abort();
  });

  int failures = 0;
  Cost cycle;
  {
    FileListUpdater updater(live);
    updater.set_running(true);
    updater.start();
    const std::string dump = tree + "/stat/last_loaded_seedfiles";
    cycle = measure(live, [&] {
      updater.request_scan_dir(tree + "/media/pub", true);
      if (!kxtest::wait_for([&] { return fs::exists(dump); }, std::chrono::minutes(10))) ++failures;
    });
    updater.terminate();
  }
  Seed_File_Channel::disconnect();

  std::printf("catalogue of %d files\n", count);
  std::printf("copy of the catalogue (reference): %8.1f MB  %6.0f bytes/file  longest lock wait %7.2f ms\n",
              megabytes(copy.peak_bytes), static_cast<double>(copy.peak_bytes) / count, copy.longest_wait_ms);
  std::printf("scan cycle, peak above before:     %8.1f MB  %6.0f bytes/file  longest lock wait %7.2f ms\n",
              megabytes(cycle.peak_bytes), static_cast<double>(cycle.peak_bytes) / count, cycle.longest_wait_ms);
  std::printf("files a first scan loaded, listed:  %8.1f MB  %6.0f bytes/file\n", megabytes(loaded.peak_bytes),
              static_cast<double>(loaded.peak_bytes) / count);
  std::printf("ratio, cycle / copy: memory %.3f, lock wait %.3f; loaded list / copy: memory %.3f\n",
              static_cast<double>(cycle.peak_bytes) / static_cast<double>(copy.peak_bytes),
              cycle.longest_wait_ms / copy.longest_wait_ms,
              static_cast<double>(loaded.peak_bytes) / static_cast<double>(copy.peak_bytes));
  fs::current_path("/");
  fs::remove_all(tree);
  return failures == 0 ? 0 : 1;
}
