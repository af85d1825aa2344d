/*
 * Computes the CID, GCID and MD5 of files and reads the MD5 text of a side file. The path
 * overloads of the CID and GCID functions open the file and pass it to the overloads that take an
 * open one. A caller that wants both ids can open the file once, compute the CID with a prefix,
 * then hand that prefix to the GCID computation, in that order. Length arguments carry the
 * capacity in and are changed only on success.
 */
#include "tessera/catalogue/file_util.h"

#include "common/digest_methods.h"

#include "tessera/catalogue/evp_digest.h"
#include "tessera/catalogue/file_util_internal.h"
#include "tessera/catalogue/scanstat.h"
#include "common/text_helpers.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>

namespace FileUtil {

namespace {

constexpr std::uint64_t kCidPart = 20480;
constexpr std::uint64_t kCidMinSize = 60;
constexpr std::uint32_t kFirstBlockSize = 262144;
constexpr std::uint32_t kLargestBlockSize = 2097152;
constexpr std::uint64_t kMostBlocksBeforeGrowing = 512;
constexpr std::size_t kMd5ReadSize = 16384;

}  // namespace

int calc_cid(const std::string& path, std::uint8_t* cid, std::uint32_t& cid_len) {
  if (path.empty() || cid == nullptr || cid_len < kIdLength) return kBadArgument;
  Posix_File file;
  if (!open_logged(file, path)) return kCannotOpen;
  return calc_cid(file, path, cid, cid_len, nullptr);
}

// Constructor and destructor are defined here because the header only forward-declares Evp_Digest,
// and the unique_ptr member needs the complete type to delete it.
Sha1_Prefix::Sha1_Prefix() = default;
Sha1_Prefix::~Sha1_Prefix() = default;

int calc_cid(const Posix_File& file, const std::string& path, std::uint8_t* cid, std::uint32_t& cid_len,
             Sha1_Prefix* prefix) {
  if (path.empty() || cid == nullptr || cid_len < kIdLength) return kBadArgument;
  const std::uint64_t size = file.size();
  if (size < kCidMinSize) {
    KX_LOG_WARN(logger(), "file " << path << " size is " << size << ", could not calc CID.");
    return kReadFailed;
  }
  struct Part {
    std::uint64_t offset;
    const char* name;
  };
  // The third sample exists only when the file holds 20480 bytes before its end.
  const Part parts[] = {{0, "1st cid-part"}, {size / 3, "2nd CID-part"}, {size - kCidPart, "3rd CID-part"}};
  // Below 20480 bytes, size - kCidPart wraps around, so that third entry must not be used. A file
  // of 20000 bytes is sampled at 0 and 6666 only; one of 30000 bytes at 0, 10000 and 9520, where
  // the samples overlap.
  const int part_count = size >= kCidPart ? 3 : 2;
  // The thread's block buffer: the samples are hashed before the blocks are read into it.
  std::uint8_t* const buffer = block_buffer();
  Evp_Digest sha1(sha1_method());
  for (int i = 0; i < part_count; ++i) {
    std::int64_t got = file.read_at(parts[i].offset, buffer, kCidPart);
    if (got < 0) {
      KX_LOG_WARN(logger(), "try to read " << parts[i].name << ", but read() returns " << got);
      return kReadFailed;
    }
    // Only the bytes actually read are hashed, since a sample near the end of a short file can
    // hold fewer than 20480.
    sha1.update(buffer, static_cast<std::size_t>(got));
    if (i == 0 && prefix != nullptr) {
      // The state is copied before the second sample goes in; after that it would no longer match
      // the start of the first block. The byte count tells the GCID computation how much is
      // already hashed.
      prefix->state_ = std::make_unique<Evp_Digest>(sha1_method());
      prefix->state_->take_state_of(sha1);
      prefix->bytes_ = static_cast<std::uint64_t>(got);
    }
  }
  sha1.finish(cid);
  cid_len = kIdLength;
  return kDone;
}

// The block count is rounded up, so 128 MiB gives exactly 512 blocks of 256 KiB and one byte more
// moves to 512 KiB. A file of 300 MiB goes from 1200 to 600 to 300 blocks and ends at 1 MiB. Past
// 1 GiB the size stays at 2 MiB and the count exceeds 512.
std::uint32_t gcid_block_size(std::uint64_t file_size) {
  if (file_size == 0) return 0;
  std::uint32_t bs = kFirstBlockSize;
  while ((file_size + bs - 1) / bs > kMostBlocksBeforeGrowing && bs < kLargestBlockSize) bs *= 2;
  return bs;
}


int calc_gcid(const std::string& path, std::uint8_t* gcid, std::uint32_t& gcid_len,
              std::uint32_t& block_count, std::vector<std::uint8_t>* bcids, const Stop_Check& stop) {
  if (path.empty() || gcid == nullptr || gcid_len < kIdLength) return kBadArgument;
  Posix_File file;
  if (!open_logged(file, path)) return kCannotOpen;
  return calc_gcid(file, path, gcid, gcid_len, block_count, bcids, stop, nullptr);
}

int calc_gcid(const Posix_File& file, const std::string& path, std::uint8_t* gcid, std::uint32_t& gcid_len,
              std::uint32_t& block_count, std::vector<std::uint8_t>* bcids, const Stop_Check& stop,
              const Sha1_Prefix* prefix) {
  if (path.empty() || gcid == nullptr || gcid_len < kIdLength) return kBadArgument;
  file.advise_sequential();
  const std::uint64_t size = file.size();
  const std::uint32_t bs = gcid_block_size(size);
  // An empty file has block size 0, so the division is skipped and the count is 0.
  const std::uint64_t n = bs == 0 ? 0 : (size + bs - 1) / bs;
  // Set before hashing starts, so the caller has the expected count even when the computation
  // fails or is stopped; the number of BCIDs collected may then be smaller.
  block_count = static_cast<std::uint32_t>(n);
  if (bcids != nullptr) {
    bcids->clear();
    bcids->reserve(static_cast<std::size_t>(n) * kIdLength);
  }
  int result = hash_file_blocks(
      file, path, gcid,
      [bcids](const std::uint8_t* bcid) {
        if (bcids != nullptr) bcids->insert(bcids->end(), bcid, bcid + kIdLength);
        scanstat::instance().inc_cur_block();
      },
      stop, prefix);
  if (result == kDone) gcid_len = kIdLength;
  return result;
}

bool calc_file_md5(const std::string& path, std::uint8_t* md5, std::uint32_t& md5_len,
                   const Stop_Check& stop) {
  if (path.empty() || md5 == nullptr || md5_len < 16) return false;
  Posix_File file;
  if (!open_logged(file, path)) return false;
  file.advise_sequential();
  auto buffer = std::make_unique<std::uint8_t[]>(kMd5ReadSize);
  Evp_Digest digest(md5_method());
  for (std::uint64_t offset = 0;;) {
    // A file of many gigabytes must not hold up the stop of the thread that checks it.
    if (stop && stop()) {
      KX_LOG_INFO(logger(), "md5sum of '" << path << "' stopped at offset " << offset);
      return false;
    }
    std::int64_t got = file.read_at(offset, buffer.get(), kMd5ReadSize);
    if (got < 0) {
      KX_LOG_WARN(logger(), "read file '" << path << "' error when try to calc md5sum, errno=" << errno);
      return false;
    }
    digest.update(buffer.get(), static_cast<std::size_t>(got));
    offset += static_cast<std::uint64_t>(got);
    // A short read is taken as the end of the file. A file of exactly 16384 bytes needs a second
    // read, which returns 0 and adds nothing to the digest.
    if (static_cast<std::size_t>(got) < kMd5ReadSize) break;
  }
  digest.finish(md5);
  md5_len = 16;
  return true;
}

bool read_md5_file(const std::string& md5_path, std::string& md5_text) {
  if (md5_path.empty()) return false;
  const int fd = open_regular_file(md5_path);
  if (fd < 0) return false;
  // Once fdopen succeeds the stream owns the descriptor and fclose closes both. When it fails, the
  // deleter does not run on the null pointer, so the descriptor has to be closed by hand.
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> in(::fdopen(fd, "r"), &std::fclose);
  if (!in) {
    ::close(fd);
    return false;
  }
  // Lines are read in pieces of up to 2047 characters; the first piece with text counts.
  char line[2048];
  std::string text;
  while (std::fgets(line, sizeof line, in.get()) != nullptr) {
    text = trim(line);
    if (!text.empty()) break;
  }
  // A shorter first text line fails without looking at later lines, and md5_text keeps its old
  // value. Anything after 32 characters, such as a file name, is cut off.
  if (text.size() < 32) return false;
  md5_text = text.substr(0, 32);
  KX_LOG_INFO(logger(), "md5sum is [" << md5_text << "] read from file " << md5_path);
  return true;
}

}  // namespace FileUtil
