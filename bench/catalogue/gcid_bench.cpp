// Times the GCID of a large file that sits in the page cache against `openssl dgst -sha1` and
// `sha1sum` of the same file in the same run, hashed on one thread and on the hash pool, and
// prints each time as a ratio to openssl's. Goals: at most 1.0 on one thread, at most 0.5 with
// the pool on four or more cores.
// Usage: gcid_bench [size in MiB, default 1024] [folder, default $TMPDIR or /tmp]
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/hash_pool.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

bool make_file(const std::string& path, std::uint64_t size) {
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  std::mt19937_64 gen(42);
  std::vector<std::uint64_t> chunk(1 << 17);  // 1 MiB
  for (std::uint64_t done = 0; done < size;) {
    for (auto& word : chunk) word = gen();
    std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(size - done, chunk.size() * 8));
    if (::write(fd, chunk.data(), n) != static_cast<ssize_t>(n)) {
      ::close(fd);
      return false;
    }
    done += n;
  }
  return ::close(fd) == 0;
}

double time_command(const std::string& command) {
  auto start = Clock::now();
  if (std::system((command + " > /dev/null").c_str()) != 0) return -1;
  return seconds_since(start);
}

double time_gcid(const std::string& path) {
  std::uint8_t gcid[20];
  std::uint32_t len = 20, count = 0;
  auto start = Clock::now();
  if (FileUtil::calc_gcid(path, gcid, len, count) != FileUtil::kDone) return -1;
  return seconds_since(start);
}

}  // namespace

int main(int argc, char** argv) {
  const std::uint64_t mib = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : 1024;
  const char* tmp = std::getenv("TMPDIR");
  const std::string folder = argc > 2 ? argv[2] : (tmp != nullptr ? tmp : "/tmp");
  const std::string path = folder + "/gcid-bench-" + std::to_string(::getpid()) + ".bin";
  const std::uint64_t size = mib << 20;
  if (!make_file(path, size)) {
    std::fprintf(stderr, "cannot write %s\n", path.c_str());
    return 1;
  }
  const std::string quoted = "'" + path + "'";
  const unsigned pool = Hash_Pool::instance().threads();
  auto gcid_on = [&](unsigned threads) {
    Hash_Pool::instance().set_threads(threads);
    return time_gcid(path);
  };
  // One pass of each warms the cache; then the best of five alternating runs counts.
  time_command("openssl dgst -sha1 " + quoted);
  gcid_on(1);
  double best_openssl = 1e300, best_sha1sum = 1e300, best_one = 1e300, best_pool = 1e300;
  for (int i = 0; i < 5; ++i) {
    const double o = time_command("openssl dgst -sha1 " + quoted);
    const double s = time_command("sha1sum " + quoted);
    const double g1 = gcid_on(1);
    const double gp = gcid_on(pool);
    if (o < 0 || s < 0 || g1 < 0 || gp < 0) {
      std::fprintf(stderr, "a run failed\n");
      std::remove(path.c_str());
      return 1;
    }
    best_openssl = std::min(best_openssl, o);
    best_sha1sum = std::min(best_sha1sum, s);
    best_one = std::min(best_one, g1);
    best_pool = std::min(best_pool, gp);
  }
  std::remove(path.c_str());
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("file                  %llu MiB, in the page cache; %u cores\n", static_cast<unsigned long long>(mib),
              std::thread::hardware_concurrency());
  std::printf("openssl dgst -sha1    %.3f s  %5.0f MB/s  (reference)\n", best_openssl, mb / best_openssl);
  std::printf("sha1sum               %.3f s  %5.0f MB/s  %.2fx openssl's time\n", best_sha1sum, mb / best_sha1sum,
              best_sha1sum / best_openssl);
  std::printf("GCID, 1 thread        %.3f s  %5.0f MB/s  %.2fx openssl's time (goal <= 1.0)\n", best_one, mb / best_one,
              best_one / best_openssl);
  std::printf("GCID, %u threads       %.3f s  %5.0f MB/s  %.2fx openssl's time (goal <= 0.5 on 4 or more cores)\n", pool,
              best_pool, mb / best_pool, best_pool / best_openssl);
  return 0;
}
