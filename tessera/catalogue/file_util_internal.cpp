#include "tessera/catalogue/file_util_internal.h"

#include "common/digest_methods.h"
#include "tessera/catalogue/evp_digest.h"
#include "tessera/catalogue/hash_pool.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace FileUtil {

namespace {

// A block is read whole into a page-aligned buffer: the kernel then copies from the page cache
// at full speed, where a buffer off a page boundary makes every copy several times slower.
constexpr std::size_t kPage = 4096;
constexpr std::size_t kLargestBlock = 2 * 1024 * 1024;
// Blocks hashed between two hand-overs to the GCID: bounds the block ids held at once.
constexpr std::uint64_t kWindowBlocks = 256;
// Fewer blocks than this are hashed on the calling thread alone: waking helpers costs more.
constexpr std::uint64_t kParallelFromBlocks = 4;

struct Free_Deleter {
  void operator()(std::uint8_t* p) const { std::free(p); }
};

}  // namespace

std::uint8_t* block_buffer() {
  thread_local std::unique_ptr<std::uint8_t, Free_Deleter> buffer(
      static_cast<std::uint8_t*>(std::aligned_alloc(kPage, kLargestBlock)));
  return buffer.get();
}

log4cplus::Logger& logger() {
  static log4cplus::Logger the_logger = kxlog::get("FileUtil");
  return the_logger;
}

bool open_logged(Posix_File& file, const std::string& path) {
  if (file.open_read(path)) return true;
  KX_LOG_WARN(logger(), "failed to open file '" << path << "', errno=" << errno);
  return false;
}

int hash_file_blocks(const Posix_File& file, const std::string& path, std::uint8_t* gcid,
                     const std::function<void(const std::uint8_t*)>& on_block,
                     const Stop_Check& stop, const Sha1_Prefix* prefix) {
  const std::uint64_t size = file.size();
  const std::uint64_t bs = gcid_block_size(size);
  const std::uint64_t n = bs == 0 ? 0 : (size + bs - 1) / bs;
  Hash_Pool& pool = Hash_Pool::instance();
  const bool parallel = n >= kParallelFromBlocks && pool.threads() > 1;
  Evp_Digest gcid_sha1(sha1_method());
  std::vector<std::uint8_t> ids(static_cast<std::size_t>(std::min(n, kWindowBlocks)) * kIdLength);
  std::vector<char> hashed(static_cast<std::size_t>(std::min(n, kWindowBlocks)));

  for (std::uint64_t first = 0; first < n; first += kWindowBlocks) {
    const std::uint64_t count = std::min(kWindowBlocks, n - first);
    std::fill(hashed.begin(), hashed.end(), 0);
    std::atomic<std::uint64_t> next{0};
    std::atomic<bool> stopped{false};
    std::atomic<bool> failed{false};
    std::mutex failure_lock;
    std::size_t failed_want = 0;
    std::int64_t failed_got = 0;
    const auto caller = std::this_thread::get_id();
    // Every participant takes the next block until none is left; only the calling thread asks
    // the stop request (it belongs to that thread), between its blocks.
    const std::function<void()> work = [&] {
      std::uint8_t* buffer = block_buffer();
      Evp_Digest block_sha1(sha1_method());
      while (!stopped && !failed) {
        if (std::this_thread::get_id() == caller && stop && stop()) {
          stopped = true;
          return;
        }
        const std::uint64_t i = next++;
        if (i >= count) return;
        const std::uint64_t offset = (first + i) * bs;
        const auto want = static_cast<std::size_t>(std::min(bs, size - offset));
        const std::int64_t got = file.read_at(offset, buffer, want);
        if (got != static_cast<std::int64_t>(want)) {
          std::lock_guard<std::mutex> guard(failure_lock);
          if (!failed.exchange(true)) {
            failed_want = want;
            failed_got = got;
          }
          return;
        }
        // The first block's first bytes were hashed for the CID already.
        const std::size_t skip =
            first + i == 0 && prefix != nullptr && prefix->state_ && prefix->bytes_ <= want
                ? static_cast<std::size_t>(prefix->bytes_)
                : 0;
        if (skip > 0) block_sha1.take_state_of(*prefix->state_);
        block_sha1.update(buffer + skip, want - skip);
        block_sha1.finish(&ids[static_cast<std::size_t>(i) * kIdLength]);
        hashed[static_cast<std::size_t>(i)] = 1;
      }
    };
    if (parallel) {
      pool.run(work);
    } else {
      work();
    }
    // The blocks hashed in order reach the GCID and the caller; a stop keeps that prefix.
    std::uint64_t in_order = 0;
    for (; in_order < count && hashed[static_cast<std::size_t>(in_order)] != 0; ++in_order) {
      const std::uint8_t* bcid = &ids[static_cast<std::size_t>(in_order) * kIdLength];
      gcid_sha1.update(bcid, kIdLength);
      on_block(bcid);
    }
    if (failed) {
      KX_LOG_WARN(logger(), "try to read " << failed_want << ", but read() returns " << failed_got);
      return kReadFailed;
    }
    if (stopped) {
      KX_LOG_INFO(logger(), "hashing of '" << path << "' stopped at offset " << (first + in_order) * bs);
      return kStopped;
    }
  }
  gcid_sha1.finish(gcid);
  return kDone;
}

}  // namespace FileUtil
