#include "tessera/catalogue/content_id_prefetch.h"

#include "tessera/catalogue/file_object_database.h"
#include "tessera/catalogue/hash_pool.h"
#include "tessera/catalogue/posix_file.h"
#include "tessera/catalogue/seed_file_list_loader.h"

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <thread>

namespace Content_Id_Prefetch {

namespace {

struct Store {
  std::mutex lock;
  std::map<std::string, Ids> ids;
};

Store& store() {
  static Store s;
  return s;
}

bool has_record(const std::string& path, const std::string& folder) {
  struct stat st{};
  return ::stat(SeedFileListLoader::make_sysfile_path(path + ".qcid", folder).c_str(), &st) == 0;
}

// The ids of one file, or none when it cannot be hashed now (seed-file creation then tries
// itself and logs why).
std::optional<Ids> hash(const std::string& path, const FileUtil::Stop_Check& stop) {
  Ids ids;
  if (!file_attributes(path, ids.size, ids.last_write_time)) return std::nullopt;
  std::uint32_t len = 20;
  if (FileUtil::calc_cid(path, ids.cid.data(), len) != FileUtil::kDone) return std::nullopt;
  const std::string cid(reinterpret_cast<const char*>(ids.cid.data()), ids.cid.size());
  if (!File_Object_Database::instance().find_gcid(cid, ids.size).empty()) return ids;
  len = 20;
  if (FileUtil::calc_gcid(path, ids.gcid.data(), len, ids.block_count, &ids.bcids, stop) != FileUtil::kDone) {
    return std::nullopt;
  }
  ids.has_gcid = true;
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

void compute(const std::vector<std::string>& paths, const std::string& sysfile_folder, const FileUtil::Stop_Check& stop) {
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stopped{false};
  const auto caller = std::this_thread::get_id();
  // The stop request belongs to the calling thread; the others learn of it from `stopped`, also
  // between the blocks of a large file.
  const auto stopping = [&] {
    if (std::this_thread::get_id() == caller && stop && stop()) stopped = true;
    return stopped.load();
  };
  std::atomic<int> hashing{0};
  const std::function<void()> work = [&] {
    while (!stopping()) {
      // Counted before the claim, so the calling thread never misses a file being hashed.
      ++hashing;
      const std::size_t i = next++;
      std::optional<Ids> ids;
      if (i < paths.size() && !has_record(paths[i], sysfile_folder)) ids = hash(paths[i], stopping);
      --hashing;
      if (i >= paths.size()) break;
      if (!ids) continue;
      Store& s = store();
      std::lock_guard<std::mutex> guard(s.lock);
      s.ids.insert_or_assign(paths[i], std::move(*ids));
    }
    // A helper may still hash a large file: the calling thread keeps asking the stop request
    // for it until it is done.
    if (std::this_thread::get_id() != caller) return;
    while (hashing > 0 && !stopping()) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  Hash_Pool::instance().run(work);
}

std::optional<Ids> take(const std::string& path) {
  Store& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  auto at = s.ids.find(path);
  if (at == s.ids.end()) return std::nullopt;
  Ids ids = std::move(at->second);
  s.ids.erase(at);
  return ids;
}

void clear() {
  Store& s = store();
  std::lock_guard<std::mutex> guard(s.lock);
  s.ids.clear();
}

}  // namespace Content_Id_Prefetch
