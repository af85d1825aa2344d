/*
 * Keeps two maps, name to GID and GID to name, that are filled together under an exclusive lock,
 * while name lookups share the lock.
 */
#include "common/nlib/gid_manager.h"

#include "common/nlib/diagnostics.h"

#include <mutex>

namespace NLib {

GID_Manager& GID_Manager::instance() {
  static GID_Manager manager;
  return manager;
}

void GID_Manager::register_gid(GID gid, const std::string& name) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  register_locked(gid, name);
}

// If 1000 is already registered, the first call returns 1001 and the next search starts at 1002.
// Search and registration share one lock, so two threads cannot get the same GID.
GID GID_Manager::new_gid(const std::string& name) {
  std::unique_lock<std::shared_mutex> lock(mutex_);
  while (gid_string_map_.count(dynamic_gid_seq_) != 0) ++dynamic_gid_seq_;
  const GID gid = dynamic_gid_seq_++;
  register_locked(gid, name);
  return gid;
}

const std::string& GID_Manager::name_of(GID gid) const {
  std::shared_lock<std::shared_mutex> lock(mutex_);
  auto it = gid_string_map_.find(gid);
  // Names are never erased, so the reference outlives the lock.
  return it == gid_string_map_.end() ? empty_ : it->second;
}

// The caller must hold mutex_ exclusively; locking again here would deadlock, as the mutex is not
// recursive.
void GID_Manager::register_locked(GID gid, const std::string& name) {
  NLIB_ASSERT(string_gid_map_.find(name) == string_gid_map_.end());
  NLIB_ASSERT(gid_string_map_.find(gid) == gid_string_map_.end());
  string_gid_map_[name] = gid;
  gid_string_map_[gid] = name;
}

}  // namespace NLib
