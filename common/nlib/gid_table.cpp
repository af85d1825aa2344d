/*
 * Registers the fixed table once per process; call_once makes concurrent callers wait until it is
 * complete.
 */
#include "common/nlib/gid_table.h"

#include "common/nlib/gid_manager.h"

#include <mutex>

namespace NLib {

void register_fixed_gids() {
  static std::once_flag once;
  std::call_once(once, [] {
    for (const Fixed_GID& entry : fixed_gids) GID_Manager::instance().register_gid(entry.gid, entry.name);
  });
}

}  // namespace NLib
