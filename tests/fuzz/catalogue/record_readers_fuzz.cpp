/*
 * Runs one input through the catalogue's file readers and text parsers, aborting when an accepted
 * result breaks a checked rule. The input is first read as a record and filled from a fixed media
 * file, then written afresh for the remaining file readers, since filling may have changed it.
 */
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/forbid_filelist.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tests/fuzz/catalogue/fuzz_file.h"
#include "tests/fuzz/catalogue/fuzz_targets.h"

#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kMediaSize = 300000;  // two blocks of 256 KiB

// The media file is written on the first call only; later inputs reuse it, so its block ids stay
// the same.
const Fuzz_File& media_file() {
  static const Fuzz_File media("record-media");
  static const bool written = [] {
    std::vector<std::uint8_t> bytes(kMediaSize);
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 131 + 7);
    media.write(bytes.data(), bytes.size());
    return true;
  }();
  (void)written;
  return media;
}

}  // namespace

int fuzz_record_readers(const std::uint8_t* data, std::size_t size) {
  static const Fuzz_File record("record");
  record.write(data, size);

  std::uint8_t cid[20], gcid[20];
  std::uint64_t file_size = 0, time = 7;
  FileUtil::read_qcid_ids(record.path(), cid, 20, gcid, 20, file_size, time);
  std::vector<std::uint8_t> bcids(40960);
  std::uint32_t len = static_cast<std::uint32_t>(bcids.size());
  // len goes in as the buffer's capacity and comes back as the bytes read, which must be whole ids
  // of 20 bytes.
  if (FileUtil::read_qcid_bcids(record.path(), bcids.data(), len) && len % 20 != 0) std::abort();
  // A record without block ids that filling accepts is complete afterwards.
  const bool had_no_ids = size >= 8 && data[4] == 0 && data[5] == 0 && data[6] == 0 && data[7] == 0;
  if (FileUtil::calc_bcids_into_qcid(media_file().path(), record.path()) && had_no_ids) {
    // The earlier read may have changed len, so the capacity is set again. The 300000 media bytes
    // make two blocks, hence 2 * 20 = 40 bytes of ids.
    len = static_cast<std::uint32_t>(bcids.size());
    if (!FileUtil::read_qcid_bcids(record.path(), bcids.data(), len) || len != 40) std::abort();
  }

  record.write(data, size);
  std::string md5_text;
  if (FileUtil::read_md5_file(record.path(), md5_text) && md5_text.size() != 32) std::abort();
  ForbidFilelist::instance().set_file_name(record.path());
  ForbidFilelist::instance().load();
  SeedFileListLoader::read_dir_index(record.path());
  const std::string text(reinterpret_cast<const char*>(data), size);
  SeedFileListLoader::parse_size(text);
  SeedFileListLoader::parse_time(text);
  return 0;
}

#ifdef KX_LIBFUZZER
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  return fuzz_record_readers(data, size);
}
#endif
