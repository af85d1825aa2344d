// The process-wide registry of GIDs and their readable names (which the logs print).
#pragma once

#include "common/nlib/gid.h"

#include <map>
#include <shared_mutex>
#include <string>

namespace NLib {

class GID_Manager {
 public:
  // GIDs that new_gid hands out start here, above the fixed range.
  static constexpr GID first_dynamic_gid = 1000;

  static GID_Manager& instance();

  // Registers a fixed GID under its name; each GID and each name is registered once.
  void register_gid(GID gid, const std::string& name);
  // Registers the name under the next free GID from first_dynamic_gid on, and returns it.
  GID new_gid(const std::string& name);
  // The registered name, or the empty string for a GID without one.
  const std::string& name_of(GID gid) const;

 private:
  GID_Manager() = default;
  void register_locked(GID gid, const std::string& name);

  mutable std::shared_mutex mutex_;
  std::map<std::string, GID> string_gid_map_;
  std::map<GID, std::string> gid_string_map_;
  GID dynamic_gid_seq_ = first_dynamic_gid;
  const std::string empty_;
};

}  // namespace NLib
