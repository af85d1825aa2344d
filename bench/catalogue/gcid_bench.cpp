// Times the GCID of a large file that sits in the page cache against `sha1sum` of the same
// file in the same run, and prints both speeds and their ratio. The GCID is one SHA-1 pass over
// the file plus a small one over the block ids, so it should run at least about as fast.
// Usage: gcid_bench [size in MiB, default 1024] [folder, default $TMPDIR or /tmp]
#include "tessera/catalogue/file_util.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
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

double time_sha1sum(const std::string& path) {
  std::string command = "sha1sum '" + path + "' > /dev/null";
  auto start = Clock::now();
  if (std::system(command.c_str()) != 0) return -1;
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
  // One pass of each warms the cache; then the best of five alternating runs counts.
  time_sha1sum(path);
  time_gcid(path);
  double best_sha1sum = 1e300, best_gcid = 1e300;
  for (int i = 0; i < 5; ++i) {
    double s = time_sha1sum(path);
    double g = time_gcid(path);
    if (s < 0 || g < 0) {
      std::fprintf(stderr, "a run failed\n");
      std::remove(path.c_str());
      return 1;
    }
    best_sha1sum = std::min(best_sha1sum, s);
    best_gcid = std::min(best_gcid, g);
  }
  std::remove(path.c_str());
  const double mb = static_cast<double>(size) / 1e6;
  std::printf("file            %llu MiB, in the page cache\n", static_cast<unsigned long long>(mib));
  std::printf("sha1sum         %.3f s  %.0f MB/s\n", best_sha1sum, mb / best_sha1sum);
  std::printf("GCID            %.3f s  %.0f MB/s\n", best_gcid, mb / best_gcid);
  std::printf("ratio           %.2f (GCID speed / sha1sum speed)\n", best_sha1sum / best_gcid);
  return 0;
}
