// Content identifiers of media files and the records that keep them.
//
// CID:   SHA-1 of three samples of up to 20480 bytes (at 0, at size / 3, at size - 20480).
// BCID:  SHA-1 of one block; the block size grows with the file (gcid_block_size).
// GCID:  SHA-1 of the BCIDs in block order.
// ".qcid" record, little-endian, no padding (68 + 20n bytes):
//   0 magic u32 | 4 block count n u32 | 8 CID[20] | 28 GCID[20] | 48 BCID[20] × n |
//   48+20n file size u64 | 56+20n last write time u64 (FILETIME) | 64+20n reserved u32 0
// Older kinds: v2 ends after the file size, v1 after the BCIDs.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class Evp_Digest;
class Posix_File;

namespace FileUtil {

constexpr std::uint32_t kIdLength = 20;
constexpr std::uint32_t qcid_magic_v1 = 0x0539C4D7;
constexpr std::uint32_t qcid_magic_v2 = 0x1327B5C4;
constexpr std::uint32_t qcid_magic_v3 = 0x35BA96C5;
constexpr std::uint32_t kMaxHubBcids = 128;

// Asked between hash blocks; true ends the computation (result kStopped or false).
using Stop_Check = std::function<bool()>;

// Results of calc_cid and calc_gcid.
constexpr int kDone = 0;
constexpr int kBadArgument = -1;
constexpr int kCannotOpen = -2;
constexpr int kReadFailed = -3;  // also: too small for a CID
constexpr int kStopped = -4;

// CID of the file. `cid_len` holds the buffer's capacity (at least 20) and is set to 20.
int calc_cid(const std::string& path, std::uint8_t* cid, std::uint32_t& cid_len);

// The SHA-1 state after a file's first bytes, as many as its CID's first sample holds: the
// CID and the BCID of the first block both begin with them, so the GCID of the same open file
// takes up from here instead of hashing them again.
class Sha1_Prefix {
 public:
  Sha1_Prefix();
  ~Sha1_Prefix();
  Sha1_Prefix(const Sha1_Prefix&) = delete;
  Sha1_Prefix& operator=(const Sha1_Prefix&) = delete;

 private:
  friend int calc_cid(const Posix_File&, const std::string&, std::uint8_t*, std::uint32_t&, Sha1_Prefix*);
  friend int hash_file_blocks(const Posix_File&, const std::string&, std::uint8_t*,
                              const std::function<void(const std::uint8_t*)>&, const Stop_Check&,
                              const Sha1_Prefix*);
  std::unique_ptr<Evp_Digest> state_;  // none until a CID was computed
  std::uint64_t bytes_ = 0;
};

// The CID of a file the caller holds open (`path` names it in the log lines); `prefix`, when
// given, keeps the state after the first sample for calc_gcid of the same open file.
int calc_cid(const Posix_File& file, const std::string& path, std::uint8_t* cid, std::uint32_t& cid_len,
             Sha1_Prefix* prefix = nullptr);

// Block size of the BCIDs of a file of this size: 256 KiB doubled while there would be more
// than 512 blocks, up to 2 MiB; 0 for an empty file.
std::uint32_t gcid_block_size(std::uint64_t file_size);

// GCID of the file, its block count, and when `bcids` is given its BCIDs (block_count × 20
// bytes; what was computed stays there after a failure). Advances the scan statistics' block
// progress once per block.
int calc_gcid(const std::string& path, std::uint8_t* gcid, std::uint32_t& gcid_len,
              std::uint32_t& block_count, std::vector<std::uint8_t>* bcids = nullptr,
              const Stop_Check& stop = {});
// The same of a file the caller holds open, taking up its first block's hash from `prefix`
// (calc_cid of the same open file) when given.
int calc_gcid(const Posix_File& file, const std::string& path, std::uint8_t* gcid, std::uint32_t& gcid_len,
              std::uint32_t& block_count, std::vector<std::uint8_t>* bcids = nullptr,
              const Stop_Check& stop = {}, const Sha1_Prefix* prefix = nullptr);

// `base_dir` + '/' + the record name of media_path + ".qcid" (record_file_path).
std::string make_qcid_path(const std::string& base_dir, const std::string& media_path);

// Writes a v3 record in place of any existing one (through a temporary file and a rename).
// A hub BCID cache entry for (GCID, size) supplies the BCIDs when the caller has none.
// 0 written; -1 no path, CID or GCID; -2 cannot be created; -3 the write failed.
int write_qcid(const std::string& record_path, const std::uint8_t* cid, const std::uint8_t* gcid,
               const std::uint8_t* bcids, std::uint32_t block_count, std::uint64_t file_size,
               std::uint64_t last_write_time);

// Reads CID, GCID (buffers of at least 20 bytes), file size and last write time. A v2 record
// gives its size, leaves `last_write_time` as passed in and is upgraded to v3 with that time.
// A v1 record carries no size and gives false, as does any damaged record.
bool read_qcid_ids(const std::string& record_path, std::uint8_t* cid, std::uint32_t cid_len,
                   std::uint8_t* gcid, std::uint32_t gcid_len, std::uint64_t& file_size,
                   std::uint64_t& last_write_time);

// Reads the record's BCIDs into `bcids`; `len` holds the capacity and is set to the bytes read.
bool read_qcid_bcids(const std::string& record_path, std::uint8_t* bcids, std::uint32_t& len);
// Reads all of the record's BCIDs, however many it holds (a file of 4 TiB has two million).
bool read_qcid_bcids(const std::string& record_path, std::vector<std::uint8_t>& bcids);

// Fills a v3 record that has no BCIDs from the media file (its GCID becomes the computed one).
// True when the record already had BCIDs or now has them; the record is replaced whole, so a
// failure leaves it as it was.
bool calc_bcids_into_qcid(const std::string& media_path, const std::string& record_path,
                          const Stop_Check& stop = {});

// MD5 of the whole file; `md5_len` holds the capacity (at least 16) and is set to 16. A stop
// request, asked between pieces, ends it with false.
bool calc_file_md5(const std::string& path, std::uint8_t* md5, std::uint32_t& md5_len,
                   const Stop_Check& stop = {});

// The MD5 text of a ".md5" side file: the first 32 characters of its first non-blank line.
bool read_md5_file(const std::string& md5_path, std::string& md5_text);

// Block ids that a resource hub supplied for a (GCID, file size).
struct Bcid_Cache_Entry {
  std::array<std::uint8_t, kIdLength> gcid{};
  std::vector<std::uint8_t> bcids;  // bcid_count × 20 bytes
  std::uint64_t file_size = 0;
  std::uint32_t bcid_count = 0;
};

// The entry for this GCID (20 bytes) and size, copied out, or none.
std::optional<Bcid_Cache_Entry> find_bcid_cache_entry(const std::uint8_t* gcid,
                                                      std::uint64_t file_size);
// Adds a copy; false when (GCID, size) is present already or the entry is malformed (more than
// 128 ids, or fewer id bytes than its count says).
bool add_bcid_cache_entry(const Bcid_Cache_Entry& entry);

}  // namespace FileUtil
