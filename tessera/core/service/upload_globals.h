// What start-up builds for uploads and keeps for the whole run: the upload policy and three
// bounded peer lists (peer id to NAT type, peer id to the time last seen or refused).
#pragma once

#include "common/lru_list.h"
#include "tessera/core/service/common_upload_policy.h"

#include <cstdint>
#include <memory>
#include <string>

class SeedHostApp;

using Peer_NAT_Type_List = LRU_List<std::string, std::uint8_t>;
using Peer_Time_List = LRU_List<std::string, std::int64_t>;

struct Upload_Globals {
  std::unique_ptr<CommonUploadPolicy> upload_policy;
  std::unique_ptr<Peer_NAT_Type_List> peer_nattypes;
  std::unique_ptr<Peer_Time_List> recent_peers;
  std::unique_ptr<Peer_Time_List> refused_peers;
};

// The process-wide objects (empty until built).
Upload_Globals& upload_globals();

// Builds the four from the main configuration; the list capacities are
// `seedhost.peer.nattype.list.capacity` (2048), `seedhost.recent.peers.LRU.list.capacity` (5120)
// and `seedhost.refused.peers.LRU.list.capacity` (4096); a negative one counts as 0.
Upload_Globals make_upload_globals(const SeedHostApp& app);
