// The ".qcid" record functions of FileUtil (layout in file_util.h).
#include "platform/files/atomic_file.h"
#include "tessera/catalogue/file_util_internal.h"
#include "common/little_endian.h"
#include "common/record_name.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace FileUtil {

namespace {

// 4 + 4 + 20 + 20 bytes. The block ids start right behind it, at offset 48, in all three versions.
constexpr std::uint64_t kHeaderSize = 48;     // magic, count, CID, GCID
// 48 + 20. A v1 record that holds one block id is also 68 bytes long.
constexpr std::uint64_t kSmallestRecord = 68;  // a v3 record without BCIDs
constexpr std::uint64_t kTrailerSize = 20;     // size, last write time, reserved word

using little_endian::load_u32;
using little_endian::load_u64;

void put_u32(std::string& out, std::uint32_t v) { little_endian::append(out, v, 4); }
void put_u64(std::string& out, std::uint64_t v) { little_endian::append(out, v, 8); }

bool is_known_magic(std::uint32_t magic) {
  return magic == qcid_magic_v1 || magic == qcid_magic_v2 || magic == qcid_magic_v3;
}

// Bytes of a record of this kind besides its block ids, up to the last field that is read
// (a v3 record's reserved word is not needed). A record shorter than this and its ids is
// damaged: its count claims more block ids than it holds.
std::uint64_t fixed_bytes_of(std::uint32_t magic) {
  // 64 is the header plus file size and write time (48 + 8 + 8); 56 is the header plus file size.
  // An unknown magic would also give 48, so the magic has to be checked first.
  return magic == qcid_magic_v3 ? 64 : magic == qcid_magic_v2 ? 56 : kHeaderSize;
}

// Builds the v3 layout. The pointers carry no lengths: cid, gcid and trailer must each give 20
// bytes and bcids 20 bytes per counted block; bcids may be null only when count is 0. With 3
// blocks the result is 48 + 60 + 20 = 128 bytes.
std::string encode_record(const std::uint8_t* cid, const std::uint8_t* gcid,
                          const std::uint8_t* bcids, std::uint32_t count,
                          const std::uint8_t* trailer) {
  std::string out;
  out.reserve(kHeaderSize + count * std::uint64_t{kIdLength} + kTrailerSize);
  put_u32(out, qcid_magic_v3);
  put_u32(out, count);
  out.append(reinterpret_cast<const char*>(cid), kIdLength);
  out.append(reinterpret_cast<const char*>(gcid), kIdLength);
  if (count > 0) out.append(reinterpret_cast<const char*>(bcids), std::size_t{count} * kIdLength);
  out.append(reinterpret_cast<const char*>(trailer), kTrailerSize);
  return out;
}

// Writes the record's bytes in place of the file; the result code of write_qcid.
int store_record(const std::string& record_path, const std::string& bytes) {
  // -2 and -3 stay distinct from the -1 that write_qcid returns for bad arguments.
  switch (write_file_atomically(record_path, bytes, Durability::deferred)) {
    case Atomic_Write_Result::ok:
      return 0;
    case Atomic_Write_Result::cannot_create:
      KX_LOG_WARN(logger(), "failed to open file '" << record_path << "', errno=" << errno);
      return -2;
    case Atomic_Write_Result::write_failed:
      break;
  }
  KX_LOG_WARN(logger(), "write() returns -1 when try to write " << bytes.size()
                                                                << " bytes, errno=" << errno);
  return -3;
}

// Reads exactly n bytes at offset.
bool read_exact(const Posix_File& file, std::uint64_t offset, void* out, std::size_t n) {
  // A short read gives a number smaller than n, so it fails just as an error does.
  return file.read_at(offset, out, n) == static_cast<std::int64_t>(n);
}

// Magic and block count of an open record that is at least 68 bytes long; logs what is wrong.
bool read_record_head(const Posix_File& file, std::uint32_t& magic, std::uint32_t& count) {
  if (file.size() < kSmallestRecord) {
    KX_LOG_WARN(logger(), "qcid file(size=" << file.size() << ") is too small!");
    return false;
  }
  std::uint8_t head[8];
  std::int64_t got = file.read_at(0, head, 4);
  if (got != 4) {
    KX_LOG_WARN(logger(), "read() returns " << got << " when try to read 4 bytes, errno=" << errno);
    return false;
  }
  magic = load_u32(head);
  if (!is_known_magic(magic)) {
    KX_LOG_WARN(logger(), "magic num read from qcid file is " << magic);
    return false;
  }
  got = file.read_at(4, head + 4, 4);
  if (got != 4) {
    KX_LOG_WARN(logger(), "bcid block num read from qcid file is " << got);
    return false;
  }
  // The count is passed on as stored. Callers must run holds_bytes before they size a buffer or
  // compute an offset from it.
  count = load_u32(head + 4);
  return true;
}

// The product is taken in 64 bits: a damaged count of 214748365 gives 4294967300 bytes, which
// would wrap to 4 in 32 bits and let a tiny file pass. A longer file is accepted, so bytes behind
// the expected end do no harm.
bool holds_bytes(const Posix_File& file, std::uint64_t fixed, std::uint32_t count) {
  if (file.size() >= fixed + std::uint64_t{count} * kIdLength) return true;
  KX_LOG_WARN(logger(), "qcid file(size=" << file.size() << ") is too small when bcid block num is "
                                          << count);
  return false;
}

// A v2 record gains the last write time and the reserved word, then becomes v3. The magic is
// changed only after the trailer is in place, so a failure leaves a readable v2 record.
void upgrade_v2_record(const std::string& record_path, std::uint64_t trailer_offset,
                       std::uint64_t last_write_time) {
  // Twelve bytes go in behind the stored file size and four over the magic; the ids are not
  // touched. With 3 blocks the file size sits at 108, these bytes start at 116 and the record ends
  // at 128.
  std::string trailer;
  put_u64(trailer, last_write_time);
  put_u32(trailer, 0);
  std::string magic;
  put_u32(magic, qcid_magic_v3);
  int fd = ::open(record_path.c_str(), O_WRONLY | O_CLOEXEC);
  bool ok = fd >= 0 &&
            ::pwrite(fd, trailer.data(), trailer.size(), static_cast<off_t>(trailer_offset)) ==
                static_cast<ssize_t>(trailer.size());
  // Failures are only logged, because read_qcid_ids already has its values and still succeeds. A
  // record left at v2 is tried again on its next read, at the same offset, even if some trailer
  // bytes were already written.
  if (!ok) {
    KX_LOG_WARN(logger(), "save last_write_time is failed.");
  } else if (::pwrite(fd, magic.data(), magic.size(), 0) != static_cast<ssize_t>(magic.size())) {
    KX_LOG_WARN(logger(), "write() failed when upgrading qcid file '" << record_path << "', errno="
                                                                     << errno);
  }
  if (fd >= 0) ::close(fd);
}

}  // namespace

std::string make_qcid_path(const std::string& base_dir, const std::string& media_path) {
  return media_record_path(base_dir, media_path, ".qcid");
}

// Returns 0 on success, -1 for an empty path or a null CID or GCID, and otherwise the code of
// store_record. The record is always written whole, so block ids that an earlier record held are
// lost unless they are passed in or found in the cache.
int write_qcid(const std::string& record_path, const std::uint8_t* cid, const std::uint8_t* gcid,
               const std::uint8_t* bcids, std::uint32_t block_count, std::uint64_t file_size,
               std::uint64_t last_write_time) {
  if (record_path.empty() || cid == nullptr || gcid == nullptr) return -1;
  // Block ids computed here describe this very file; the hub's stand in only for none.
  std::optional<Bcid_Cache_Entry> cached;
  if (bcids == nullptr || block_count == 0) {
    // The entry is declared outside this block because bcids points into its storage until
    // encode_record has copied the ids.
    cached = find_bcid_cache_entry(gcid, file_size);
    if (cached) {
      bcids = cached->bcids.data();
      block_count = cached->bcid_count;
    }
  }
  // A caller may pass a null bcids with a non-zero count. After a cache miss the count must drop
  // to 0, or encode_record would read from null. The result is a 68-byte record that
  // calc_bcids_into_qcid can fill later.
  if (bcids == nullptr) block_count = 0;
  std::string trailer;
  put_u64(trailer, file_size);
  put_u64(trailer, last_write_time);
  put_u32(trailer, 0);
  return store_record(record_path,
                      encode_record(cid, gcid, bcids, block_count,
                                    reinterpret_cast<const std::uint8_t*>(trailer.data())));
}

// last_write_time works both ways: a v3 record overwrites it, while for a v2 record the caller's
// value is kept and written into the file, so it must be set before the call. On failure file_size
// and last_write_time are unchanged, but cid and gcid may already be overwritten.
bool read_qcid_ids(const std::string& record_path, std::uint8_t* cid, std::uint32_t cid_len,
                   std::uint8_t* gcid, std::uint32_t gcid_len, std::uint64_t& file_size,
                   std::uint64_t& last_write_time) {
  if (record_path.empty() || cid == nullptr || gcid == nullptr || cid_len < kIdLength ||
      gcid_len < kIdLength) {
    return false;
  }
  Posix_File file;
  if (!open_logged(file, record_path)) return false;
  std::uint32_t magic = 0;
  std::uint32_t count = 0;
  if (!read_record_head(file, magic, count)) return false;
  // A v1 record ends with its block ids, so there is no file size to return. Its ids can still be
  // read through read_qcid_bcids.
  if (magic == qcid_magic_v1) {
    KX_LOG_INFO(logger(), "qcid file magic is " << qcid_magic_v1
                                                << ", no filesize field saved in this file.");
    return false;
  }
  if (!holds_bytes(file, fixed_bytes_of(magic), count)) return false;
  std::int64_t got = file.read_at(8, cid, kIdLength);
  if (got != kIdLength) {
    KX_LOG_WARN(logger(), "cid read from qcid file return " << got);
    return false;
  }
  got = file.read_at(28, gcid, kIdLength);
  if (got != kIdLength) {
    KX_LOG_WARN(logger(), "gcid read from qcid file return " << got);
    return false;
  }
  // The file size follows the last block id, so its place depends on the count: 48 + 3 * 20 = 108
  // for 3 blocks.
  const std::uint64_t size_offset = kHeaderSize + std::uint64_t{count} * kIdLength;
  std::uint8_t tail[16];
  // A v2 record may end right after the 8-byte file size; asking for 16 bytes there would fail.
  if (!read_exact(file, size_offset, tail, magic == qcid_magic_v3 ? 16 : 8)) {
    KX_LOG_WARN(logger(), "failed to read filesize from qcid file '" << record_path << "'");
    return false;
  }
  file_size = load_u64(tail);
  if (magic == qcid_magic_v3) {
    last_write_time = load_u64(tail + 8);
  } else {
    upgrade_v2_record(record_path, size_offset + 8, last_write_time);
  }
  return true;
}

namespace {

// Opens the record and reads its BCID count, which the record's own size bounds.
bool open_bcids(Posix_File& file, const std::string& record_path, std::uint32_t& count) {
  // Accepts v1 records too, unlike read_qcid_ids, since only the block ids are wanted and they
  // start at the same offset in each version.
  std::uint32_t magic = 0;
  return open_logged(file, record_path) && read_record_head(file, magic, count) &&
         holds_bytes(file, fixed_bytes_of(magic), count);
}

}  // namespace

// On entry len is the buffer's capacity in bytes, on return the bytes read. It keeps its old value
// when the record can't be opened, is damaged or needs more room, so only the return value tells
// whether the buffer was filled.
bool read_qcid_bcids(const std::string& record_path, std::uint8_t* bcids, std::uint32_t& len) {
  KX_ASSERT(bcids != nullptr);
  Posix_File file;
  std::uint32_t count = 0;
  if (!open_bcids(file, record_path, count)) return false;
  const std::uint64_t wanted = std::uint64_t{count} * kIdLength;
  if (len < wanted) {
    KX_LOG_WARN(logger(), "buffer length " << len << " is too small when bcid block num is " << count);
    return false;
  }
  std::int64_t got = file.read_at(kHeaderSize, bcids, static_cast<std::size_t>(wanted));
  len = got < 0 ? 0 : static_cast<std::uint32_t>(got);
  return got == static_cast<std::int64_t>(wanted);
}

// The vector is empty after any failure, but also after success on a record without block ids;
// callers need the return value to tell the two apart.
bool read_qcid_bcids(const std::string& record_path, std::vector<std::uint8_t>& bcids) {
  bcids.clear();
  Posix_File file;
  std::uint32_t count = 0;
  if (!open_bcids(file, record_path, count)) return false;
  // holds_bytes has already compared the count with the file's size, so a damaged count can't
  // cause a huge allocation here.
  bcids.resize(static_cast<std::size_t>(count) * kIdLength);
  if (bcids.empty()) return true;
  const std::int64_t got = file.read_at(kHeaderSize, bcids.data(), bcids.size());
  if (got != static_cast<std::int64_t>(bcids.size())) {
    bcids.clear();
    return false;
  }
  return true;
}

// Fills in the block ids of a record that was written without them, by hashing the media file. A
// record that already has a count is left alone and reported as success. The record is replaced
// only after the whole hash has finished, so a stop or a read error leaves the old one in place.
bool calc_bcids_into_qcid(const std::string& media_path, const std::string& record_path,
                          const Stop_Check& stop) {
  if (media_path.empty() || record_path.empty()) return false;
  Posix_File record;
  if (!open_logged(record, record_path)) return false;
  std::uint8_t head[kHeaderSize];
  std::uint8_t trailer[kTrailerSize];
  if (!read_exact(record, 0, head, sizeof head)) return false;
  if (load_u32(head + 4) != 0) return true;
  // Only a whole v3 record without BCIDs has the trailer right after its GCID.
  if (load_u32(head) != qcid_magic_v3 || !read_exact(record, kHeaderSize, trailer, sizeof trailer)) {
    KX_LOG_WARN(logger(), "qcid file '" << record_path << "' is not a record that can be filled");
    return false;
  }
  // head and trailer now hold all that is needed, so the record need not stay open during a long
  // hash.
  record.close();

  Posix_File media;
  if (!open_logged(media, media_path)) return false;
  // An empty file yields no blocks to store.
  if (media.size() == 0) return false;
  media.advise_sequential();
  std::vector<std::uint8_t> bcids;
  std::uint8_t gcid[kIdLength];
  int result = hash_file_blocks(
      media, media_path, gcid,
      [&bcids](const std::uint8_t* bcid) { bcids.insert(bcids.end(), bcid, bcid + kIdLength); },
      stop);
  if (result != kDone) return false;
  const auto count = static_cast<std::uint32_t>(bcids.size() / kIdLength);
  // The CID comes from the old record (offset 8), as do the file size and write time in the
  // trailer; the GCID is the one just computed and replaces the stored one.
  return store_record(record_path, encode_record(head + 8, gcid, bcids.data(), count, trailer)) == 0;
}

}  // namespace FileUtil
