// Content_Id_Prefetch: the CIDs, GCIDs and BCIDs of the files a scan is about to load, and the
// play length from their media header, computed ahead on the hash pool, several files at once,
// so that a directory of many small files hashes faster than one core can. Seed-file creation
// takes a file's ids from here when the file has not changed since (same size and last write
// time) and computes them itself otherwise.
//
// A scan hashes its files in batches on a thread of its own (Ahead): while the loader writes
// the records of one batch, the next is hashed.
//
// Only files without a ".qcid" record are hashed ahead: the others keep the ids of their record.
// A GCID that the hub supplied (File_Object_Database) is not computed.
#pragma once

#include "tessera/catalogue/file_util.h"

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace Content_Id_Prefetch {

struct Ids {
  std::uint64_t size = 0;
  std::uint64_t last_write_time = 0;  // FILETIME
  std::array<std::uint8_t, 20> cid{};
  bool has_gcid = false;
  std::array<std::uint8_t, 20> gcid{};
  std::uint32_t block_count = 0;
  std::vector<std::uint8_t> bcids;
  // The media header was looked at; the play length it gives (seconds), none when it did not
  // read.
  bool media_inspected = false;
  std::optional<std::uint32_t> vod_length;
};

// The ids kept for the path, handed over once; none when there are none.
std::optional<Ids> take(const std::string& path);
// Drops the ids kept for these paths (a scan's batch is done).
void forget(const std::vector<std::string>& paths);

// One batch at a time computed on a thread of its own. Destroying it stops and waits for the
// batch under way.
class Ahead {
 public:
  explicit Ahead(std::string sysfile_folder);
  ~Ahead();
  Ahead(const Ahead&) = delete;
  Ahead& operator=(const Ahead&) = delete;

  // Starts computing a batch; the one before must have been waited for.
  void start(std::vector<std::string> paths);
  // Waits until the batch started last is done. `stop` is asked meanwhile, on the calling
  // thread; when it says so the batch ends between files or blocks, and so does every later one.
  void wait(const FileUtil::Stop_Check& stop);

 private:
  std::string folder_;
  std::atomic<bool> stopped_{false};
  std::mutex lock_;
  std::condition_variable finished_;
  bool done_ = true;  // guarded by lock_
  std::thread worker_;
};

// Size and FILETIME of a regular file; false for anything else.
bool file_attributes(const std::string& path, std::uint64_t& size, std::uint64_t& last_write_time);

}  // namespace Content_Id_Prefetch
