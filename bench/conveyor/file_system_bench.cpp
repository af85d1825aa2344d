// Times the block cache reading a file twice its size, block after block, with many sessions
// asking at once (every block a miss, every miss after the first pass of the cache an
// eviction), against a plain loop of preads of the same blocks on as many threads as the event
// loop's file readers, in the same run; both with O_DIRECT and through the page cache (emptied
// before every run). Then the deliveries per second of blocks already cached.
// Usage: file_system_bench [cache MiB, default 1000: the service's 8000 blocks of 128 KiB]
//                          [folder, default $TMPDIR or /tmp; on a disk, not in memory]
#include "conveyor/file_system/block_pool.h"
#include "conveyor/file_system/file_manager.h"
#include "conveyor/file_system/file_system.h"
#include "platform/proactor/proactor.h"

#include <fcntl.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;
constexpr std::uint32_t block = 131072;
constexpr int sessions = 100;     // io_count's default: as many reads asked for at once
constexpr int pool_threads = 4;   // the event loop's file readers

double seconds_since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

std::string gcid() { return std::string(20, '\x44'); }  // X'4444...' below

bool write_database(const std::string& db, const std::string& path, std::uint64_t size) {
  const std::string sql = "drop table if exists published_movies; create table published_movies( gcid, cid, "
                          "file_size, file_path ); insert into published_movies values( X'" +
                          std::string(40, '4') + "', X'" + std::string(40, '4') + "', " + std::to_string(size) +
                          ", '" + path + "' );";
  sqlite3* h = nullptr;
  bool ok = sqlite3_open(db.c_str(), &h) == SQLITE_OK && sqlite3_exec(h, sql.c_str(), nullptr, nullptr, nullptr) == 0;
  sqlite3_close(h);
  return ok;
}

bool write_file(const std::string& path, std::uint64_t size) {
  std::vector<std::uint64_t> chunk(block / 8);
  std::mt19937_64 gen(11);
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  for (std::uint64_t done = 0; done < size; done += block) {
    for (auto& w : chunk) w = gen();
    if (::write(fd, chunk.data(), block) != static_cast<ssize_t>(block)) return false;
  }
  ::fsync(fd);
  ::close(fd);
  return true;
}

// Empties the page cache of the file, so that buffered runs read the disk as well.
void drop_cached(const std::string& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  ::close(fd);
}

// The reference: threads preads of whole blocks, each block once, into a memory made as the
// cache's is (block k into slot k mod the cache's blocks): the cache's own block pool, in huge
// pages where the kernel gives them, so that the ratio shows what the cache adds to the reads.
double pread_loop(const std::string& path, std::uint64_t blocks, std::uint32_t cache_blocks, bool direct,
                  int threads) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | (direct ? O_DIRECT : 0));
  if (fd < 0) return -1;
  auto pool = conveyor::Block_Pool::create(cache_blocks, block);
  if (!pool) return -1;
  std::atomic<std::uint64_t> next{0};
  std::atomic<std::uint64_t> bytes{0};
  const auto start = Clock::now();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t) {
    workers.emplace_back([&] {
      for (std::uint64_t k; (k = next.fetch_add(1)) < blocks;) {
        char* slot = pool->block(static_cast<std::uint32_t>(k % cache_blocks)).base();
        const ssize_t n = ::pread(fd, slot, block, static_cast<off_t>(k * block));
        if (n > 0) bytes += static_cast<std::uint64_t>(n);
      }
    });
  }
  for (auto& w : workers) w.join();
  const double took = seconds_since(start);
  ::close(fd);
  return static_cast<double>(bytes) / took / 1e6;
}

// One session: on each delivery it lets the view go and asks for the next piece.
struct Reader : conveyor::File_Data_Handler {
  conveyor::File_System* fs = nullptr;
  std::function<bool(conveyor::File_Data_Request&)> next;  // false: nothing more to ask
  ACE_Message_Block head{16};
  conveyor::File_Data_Request request;
  std::uint64_t bytes = 0;
  std::uint64_t deliveries = 0;
  std::uint64_t errors = 0;
  bool done = false;
  void ask() {
    while (next(request)) {
      if (fs->request_data(request) == 0) return;
      ++errors;
    }
    done = true;
  }
  void handle_data_respond(const conveyor::File_Data_Delivery& d) override {
    if (ACE_Message_Block* view = d.head->cont()) {
      d.head->cont(nullptr);
      view->release();
    }
    if (d.error != 0) ++errors;
    bytes += d.bytes;
    ++deliveries;
    ask();
  }
};

struct Cache_Run {
  proactor::Proactor loop;
  conveyor::File_System fs{&loop};
  int fd = -1;
  std::vector<std::unique_ptr<Reader>> readers;

  bool open(const std::string& db, std::uint64_t size, std::uint32_t blocks, bool direct) {
    auto manager = std::make_unique<conveyor::File_Manager>(0, conveyor::File_Manager::Reporters{}, &loop);
    manager->direct_io(direct);
    if (fs.open(sessions, blocks, block, 10, std::move(manager), db) != 0) return false;
    const auto give_up = Clock::now() + std::chrono::seconds(10);
    while (fs.file_manager()->resources().empty() && Clock::now() < give_up) {
      ACE_Time_Value turn(0, 10000);
      loop.run_event_loop(turn);
    }
    fd = fs.find_file(gcid(), size);
    return fd >= 0;
  }
  // Runs the sessions until every one has nothing more to ask, or until the time is up.
  double run(const std::function<bool(conveyor::File_Data_Request&)>& next, double seconds = 1e9) {
    readers.clear();
    for (int i = 0; i < sessions; ++i) {
      auto r = std::make_unique<Reader>();
      r->fs = &fs;
      r->next = next;
      r->request = {&r->head, r.get(), fd, 0, 0};
      readers.push_back(std::move(r));
    }
    const auto start = Clock::now();
    for (auto& r : readers) r->ask();
    while (seconds_since(start) < seconds &&
           !std::all_of(readers.begin(), readers.end(), [](const auto& r) { return r->done; })) {
      ACE_Time_Value turn(0, 1000);
      loop.run_event_loop(turn);
    }
    const double took = seconds_since(start);
    for (auto& r : readers) fs.cancel_request(r->request);
    return took;
  }
  std::uint64_t total(std::uint64_t Reader::*field) const {
    std::uint64_t sum = 0;
    for (const auto& r : readers) sum += (*r).*field;
    return sum;
  }
};

double cache_cold(const std::string& db, std::uint64_t size, std::uint32_t cache_blocks, bool direct) {
  Cache_Run run;
  if (!run.open(db, size, cache_blocks, direct)) return -1;
  const std::uint64_t blocks = size / block;
  std::uint64_t next = 0;
  const double took = run.run([&](conveyor::File_Data_Request& r) {
    if (next >= blocks) return false;
    r.position = next++ * block;
    r.length = block;
    return true;
  });
  if (run.total(&Reader::errors) != 0) std::fprintf(stderr, "errors: %llu\n", (unsigned long long)run.total(&Reader::errors));
  return static_cast<double>(run.total(&Reader::bytes)) / took / 1e6;
}

double cache_hits(const std::string& db, std::uint64_t size, std::uint32_t cache_blocks) {
  Cache_Run run;
  if (!run.open(db, size, cache_blocks, true)) return -1;
  const std::uint64_t warm = cache_blocks / 2;
  std::uint64_t next = 0;
  run.run([&](conveyor::File_Data_Request& r) {
    if (next >= warm) return false;
    r.position = next++ * block;
    r.length = block;
    return true;
  });
  std::mt19937_64 gen(5);
  const double took = run.run(
      [&](conveyor::File_Data_Request& r) {
        r.position = (gen() % warm) * block + 4096;
        r.length = 16384;  // a typical P2P request
        return true;
      },
      2.0);
  return static_cast<double>(run.total(&Reader::deliveries)) / took;
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t cache_mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1000;
  const char* tmp = std::getenv("TMPDIR");
  std::string folder = argc > 2 ? argv[2] : (tmp ? tmp : "/tmp");
  std::string dir = folder + "/file-system-bench-XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return 1;
  const std::uint32_t cache_blocks = static_cast<std::uint32_t>(cache_mib * 1048576 / block);
  const std::uint64_t size = std::uint64_t{cache_blocks} * block * 2;  // the working set: twice the cache
  const std::string path = dir + "/movie.rmvb";
  const std::string db = dir + "/published";
  if (!write_file(path, size) || !write_database(db, path, size)) return 1;
  std::printf("cold reads of %llu MiB through a %llu MiB cache, %d sessions, %d reader threads\n",
              (unsigned long long)(size >> 20), (unsigned long long)cache_mib, sessions, pool_threads);
  for (bool direct : {true, false}) {
    std::vector<double> ratios, cache_rates, plain_rates;
    for (int round = 0; round < 3; ++round) {
      drop_cached(path);
      const double plain = pread_loop(path, size / block, cache_blocks, direct, pool_threads);
      drop_cached(path);
      const double cache = cache_cold(db, size, cache_blocks, direct);
      plain_rates.push_back(plain);
      cache_rates.push_back(cache);
      ratios.push_back(cache / plain);
      std::printf("  round %d: cache %.0f MB/s, pread loop %.0f MB/s\n", round + 1, cache, plain);
    }
    std::sort(ratios.begin(), ratios.end());
    std::sort(cache_rates.begin(), cache_rates.end());
    std::sort(plain_rates.begin(), plain_rates.end());
    std::printf("%-9s cache %8.0f MB/s   pread loop %8.0f MB/s   ratio %.2f (median of 3)\n",
                direct ? "O_DIRECT" : "buffered", cache_rates[1], plain_rates[1], ratios[1]);
  }
  std::printf("hits: %.0f deliveries/s of 16 KiB from cached blocks\n", cache_hits(db, size, cache_blocks));
  std::filesystem::remove_all(dir);
  return 0;
}
