#include "tessera/catalogue/content_id_prefetch.h"

#include "tessera/catalogue/file_object_database.h"
#include "tessera/catalogue/hand_over_store.h"
#include "tessera/catalogue/hash_pool.h"
#include "tessera/catalogue/posix_file.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tessera/catalogue/split_info.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace Content_Id_Prefetch {

namespace {

Hand_Over_Store<Ids>& store() {
  static Hand_Over_Store<Ids> s;
  return s;
}

bool has_record(const std::string& path, const std::string& folder) {
  struct stat st{};
  return ::stat(SeedFileListLoader::make_sysfile_path(path + ".qcid", folder).c_str(), &st) == 0;
}

// The play length a media header gives, as seed-file creation reckons it.
void inspect_media(const Posix_File& file, const std::string& path, Ids& ids) {
  SplitInfo info;
  ids.media_inspected = true;
  if (!split_info::get_media_info(file, path, info)) return;
  ids.vod_length = info.play_length();
}

// The ids of one file, or none when it cannot be hashed now (seed-file creation then tries
// itself and logs why). One open serves the CID, the GCID and the media header; the size and
// last write time are the file's at that open.
std::optional<Ids> hash(const std::string& path, const FileUtil::Stop_Check& stop) {
  Ids ids;
  struct stat st{};
  const int fd = open_regular_file(path, &st);
  if (fd < 0) return std::nullopt;
  Posix_File file(fd, static_cast<std::uint64_t>(st.st_size));
  ids.size = file.size();
  ids.last_write_time = filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  std::uint32_t len = 20;
  FileUtil::Sha1_Prefix prefix;
  if (FileUtil::calc_cid(file, path, ids.cid.data(), len, &prefix) != FileUtil::kDone) return std::nullopt;
  const std::string cid(reinterpret_cast<const char*>(ids.cid.data()), ids.cid.size());
  if (File_Object_Database::instance().find_gcid(cid, ids.size).empty()) {
    len = 20;
    if (FileUtil::calc_gcid(file, path, ids.gcid.data(), len, ids.block_count, &ids.bcids, stop, &prefix) !=
        FileUtil::kDone) {
      return std::nullopt;
    }
    ids.has_gcid = true;
  }
  inspect_media(file, path, ids);
  return ids;
}

}  // namespace

bool file_attributes(const std::string& path, std::uint64_t& size, std::uint64_t& last_write_time) {
  struct stat st{};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return false;
  size = static_cast<std::uint64_t>(st.st_size);
  last_write_time = filetime_from_unix(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
  return true;
}

namespace {

// Computes the ids of the files under `sysfile_folder`'s rule and keeps them until taken or
// forgotten. The stop check is asked between files and between the blocks of a file, on every
// thread that hashes: it must be safe to call from any thread.
void compute(const std::vector<std::string>& paths, const std::string& sysfile_folder, const FileUtil::Stop_Check& stop) {
  std::atomic<std::size_t> next{0};
  const auto stopping = [&] { return stop && stop(); };
  const std::function<void()> work = [&] {
    while (!stopping()) {
      const std::size_t i = next++;
      if (i >= paths.size()) break;
      if (has_record(paths[i], sysfile_folder)) continue;
      std::optional<Ids> ids = hash(paths[i], stopping);
      if (!ids) continue;
      store().put(paths[i], std::move(*ids));
    }
  };
  Hash_Pool::instance().run(work);
}

}  // namespace

std::optional<Ids> take(const std::string& path) { return store().take(path); }

void forget(const std::vector<std::string>& paths) { store().forget(paths); }

Ahead::Ahead(std::string sysfile_folder) : folder_(std::move(sysfile_folder)) {}

Ahead::~Ahead() {
  stopped_ = true;
  if (worker_.joinable()) worker_.join();
}

void Ahead::start(std::vector<std::string> paths) {
  if (worker_.joinable()) worker_.join();
  done_ = false;
  worker_ = std::thread([this, paths = std::move(paths)] {
    compute(paths, folder_, [this] { return stopped_.load(); });
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
    finished_.notify_all();
  });
}

void Ahead::wait(const FileUtil::Stop_Check& stop) {
  // The stop request belongs to the caller's thread: it is asked here and handed on.
  std::unique_lock<std::mutex> guard(lock_);
  while (!done_) {
    if (!stopped_ && stop && stop()) stopped_ = true;
    finished_.wait_for(guard, std::chrono::milliseconds(20));
  }
  guard.unlock();
  if (worker_.joinable()) worker_.join();
}

}  // namespace Content_Id_Prefetch
