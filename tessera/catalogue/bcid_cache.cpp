// The hub BCID cache of FileUtil: appended to on the event-loop thread, searched by the loader.
#include "tessera/catalogue/file_util_internal.h"
#include "tessera/core/critical_section.h"

#include <cstring>
#include <map>
#include <utility>

namespace FileUtil {

namespace {

using Cache_Key = std::pair<std::array<std::uint8_t, kIdLength>, std::uint64_t>;

struct Bcid_Cache {
  Critical_Section_Mutex lock;
  std::map<Cache_Key, Bcid_Cache_Entry> entries;  // (GCID, size) is unique
};

// Built on the first call, which C++ makes safe when two threads arrive together; lock and map are
// shared by both functions below.
Bcid_Cache& cache() {
  static Bcid_Cache the_cache;
  return the_cache;
}

}  // namespace

std::optional<Bcid_Cache_Entry> find_bcid_cache_entry(const std::uint8_t* gcid,
                                                      std::uint64_t file_size) {
  if (gcid == nullptr) return std::nullopt;
  Cache_Key key;
  std::memcpy(key.first.data(), gcid, kIdLength);
  key.second = file_size;
  Bcid_Cache& c = cache();
  Critical_Section_Guard guard(c.lock);
  auto it = c.entries.find(key);
  if (it == c.entries.end()) return std::nullopt;
  // Returns a copy made while the lock is held, so the caller can use it after the guard is gone.
  return it->second;
}

bool add_bcid_cache_entry(const Bcid_Cache_Entry& entry) {
  if (entry.bcid_count > kMaxHubBcids ||
      entry.bcids.size() < static_cast<std::size_t>(entry.bcid_count) * kIdLength) {
    KX_LOG_WARN(logger(), "refused hub bcid cache entry with " << entry.bcid_count << " ids in "
                                                               << entry.bcids.size() << " bytes");
    return false;
  }
  Bcid_Cache_Entry copy = entry;
  // Cuts off bytes beyond bcid_count ids. The check above ensures there are enough, so this does
  // not pad with zeros. It is done before locking to keep the lock short.
  copy.bcids.resize(static_cast<std::size_t>(entry.bcid_count) * kIdLength);
  Bcid_Cache& c = cache();
  Critical_Section_Guard guard(c.lock);
  // emplace leaves an existing entry as it is, so false means either a refused entry or a key
  // already present.
  return c.entries.emplace(Cache_Key{entry.gcid, entry.file_size}, std::move(copy)).second;
}

}  // namespace FileUtil
