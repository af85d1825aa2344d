#include "tessera/catalogue/file_util_internal.h"

#include "tessera/catalogue/evp_digest.h"

#include <algorithm>
#include <cerrno>
#include <memory>

namespace FileUtil {

namespace {
// Reads take several 16384-byte pieces at once; the digests do not depend on the read size.
constexpr std::size_t kHashReadSize = 8 * 16384;
}  // namespace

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
                     const Stop_Check& stop) {
  const std::uint64_t size = file.size();
  const std::uint64_t bs = gcid_block_size(size);
  auto buffer = std::make_unique<std::uint8_t[]>(kHashReadSize);
  Evp_Digest block_sha1(EVP_sha1());
  Evp_Digest gcid_sha1(EVP_sha1());
  std::uint8_t bcid[kIdLength];
  std::uint64_t offset = 0;
  while (offset < size) {
    if (stop && stop()) {
      KX_LOG_INFO(logger(), "hashing of '" << path << "' stopped at offset " << offset);
      return kStopped;
    }
    std::uint64_t left = std::min(bs, size - offset);
    while (left > 0) {
      const auto want = static_cast<std::size_t>(std::min<std::uint64_t>(left, kHashReadSize));
      std::int64_t got = file.read_at(offset, buffer.get(), want);
      if (got <= 0) {
        KX_LOG_WARN(logger(), "try to read " << want << ", but read() returns " << got);
        return kReadFailed;
      }
      block_sha1.update(buffer.get(), static_cast<std::size_t>(got));
      offset += static_cast<std::uint64_t>(got);
      left -= static_cast<std::uint64_t>(got);
    }
    block_sha1.finish(bcid);
    gcid_sha1.update(bcid, kIdLength);
    on_block(bcid);
  }
  gcid_sha1.finish(gcid);
  return kDone;
}

}  // namespace FileUtil
