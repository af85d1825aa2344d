/*
 * Builds the upload policy and the peer lists from the configuration as one movable set.
 * make_upload_globals() does not store that set in the process-wide object, whose pointers stay
 * null until a caller assigns it.
 */
#include "tessera/core/service/upload_globals.h"

#include "tessera/core/seed_host_app.h"

#include <algorithm>

namespace {

// Clamped before the cast, as -1 would otherwise become a capacity of 4294967295.
std::uint32_t capacity(const SeedHostApp& app, const char* key, int default_value) {
  return static_cast<std::uint32_t>(std::max(app.get_int(key, default_value), 0));
}

}  // namespace

Upload_Globals& upload_globals() {
  static Upload_Globals globals;
  return globals;
}

Upload_Globals make_upload_globals(const SeedHostApp& app) {
  Upload_Globals made;
  made.upload_policy = std::make_unique<CommonUploadPolicy>(app);
  made.peer_nattypes = std::make_unique<Peer_NAT_Type_List>(capacity(app, "seedhost.peer.nattype.list.capacity", 2048));
  made.recent_peers = std::make_unique<Peer_Time_List>(capacity(app, "seedhost.recent.peers.LRU.list.capacity", 5120));
  made.refused_peers = std::make_unique<Peer_Time_List>(capacity(app, "seedhost.refused.peers.LRU.list.capacity", 4096));
  return made;
}
