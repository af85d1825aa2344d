// The peer id: 16 characters that name this server to the hubs (in the ping and in every rera
// command), made from the hardware address of the first physical adapter.
#pragma once

#include "conveyor/hub/network_adapter.h"

#include <functional>
#include <string>
#include <vector>

namespace conveyor {

// The id when no adapter qualifies.
inline constexpr const char* fallback_peer_id = "??@^#&$!~%??0001";
// Only this many adapters at the head of the list are examined.
inline constexpr std::size_t max_examined_adapters = 11;

// The process's peer id, computed from the adapter source on the first call and stored.
std::string get_peer_id();

// The id the adapters give: the first of the first 11 that is neither named like a dial-up or
// virtual adapter nor has a blacklisted address gives its first six address bytes as twelve
// upper-case hex digits, followed by "0000"; none gives fallback_peer_id.
std::string peer_id_from(const std::vector<Network_Adapter>& adapters);

// Replaces where get_peer_id takes its adapters (system_adapters by default) and forgets the
// stored id, so the next call computes it again. For tests.
void set_adapter_source(std::function<std::vector<Network_Adapter>()> source);

}  // namespace conveyor
