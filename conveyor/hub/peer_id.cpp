/*
 * Picks the first usable adapter from a list and keeps the id made from it for the life of the
 * process. peer_id_from works on its argument alone, while get_peer_id and set_adapter_source
 * share one mutex-guarded state with the adapter source and the stored id. An empty stored id
 * means that it has still to be computed.
 */
#include "conveyor/hub/peer_id.h"

#include "conveyor/utils/utils.h"

#include <array>
#include <cstring>
#include <mutex>

namespace conveyor {

namespace {

struct Peer_Id_State {
  std::mutex mutex;
  std::string id;
  std::function<std::vector<Network_Adapter>()> source = system_adapters;
};

Peer_Id_State& state() {
  static Peer_Id_State s;
  return s;
}

// Dial-up and virtual adapters: their addresses are not the machine's own.
constexpr std::array<const char*, 5> skipped_names = {"PPP", "VMare", "Virtual", "SLIP", "P.P.P"};

// Addresses that many machines share (placeholders, dial-up and host-only adapters). A shorter
// entry matches the address's first bytes.
constexpr std::array<std::array<unsigned char, 6>, 8> blacklist = {{
    {0x44, 0x45, 0x53, 0x54},
    {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF},
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00},
    {0x00, 0x50, 0x56, 0xC0},
    {0x00, 0xE0, 0x06, 0x09, 0x55, 0x66},
    {0x02, 0x00, 0x4C, 0x4F, 0x4F, 0x50},
    {0x02, 0x50, 0xF2, 0x3D, 0x00, 0x01},
    {0x06, 0x00, 0xAF, 0x09, 0x0C, 0x00},
}};
constexpr std::array<std::size_t, 8> blacklist_lengths = {4, 6, 6, 4, 6, 6, 6, 6};

bool skipped_name(const std::string& description) {
  for (const char* name : skipped_names) {
    if (description.find(name) != std::string::npos) return true;
  }
  return false;
}

// The address must hold at least 6 bytes, since memcmp reads up to 6 of them; peer_id_from tests
// the size first. The entry 00 50 56 C0 has length 4, so it matches 00 50 56 C0 00 08 too.
bool blacklisted(const std::string& address) {
  for (std::size_t i = 0; i < blacklist.size(); ++i) {
    if (std::memcmp(address.data(), blacklist[i].data(), blacklist_lengths[i]) == 0) return true;
  }
  return false;
}

}  // namespace

std::string peer_id_from(const std::vector<Network_Adapter>& adapters) {
  std::size_t examined = 0;
  for (const Network_Adapter& a : adapters) {
    // Skipped adapters count as well: the loop ends at the twelfth entry even when none of the
    // first eleven qualified.
    if (examined++ == max_examined_adapters) break;
    if (a.address.size() < 6 || skipped_name(a.description) || blacklisted(a.address)) continue;
    std::string id = bytes_to_hex(a.address.data(), 6) + "0000";
    id.resize(16, '0');
    return id;
  }
  return fallback_peer_id;
}

std::string get_peer_id() {
  Peer_Id_State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  // The fallback id is not empty, so it is stored too and the source is not asked again. The
  // source runs with the mutex held and must not call get_peer_id or set_adapter_source.
  if (s.id.empty()) s.id = peer_id_from(s.source());
  return s.id;
}

void set_adapter_source(std::function<std::vector<Network_Adapter>()> source) {
  Peer_Id_State& s = state();
  std::lock_guard<std::mutex> lock(s.mutex);
  s.source = source ? std::move(source) : system_adapters;
  s.id.clear();
}

}  // namespace conveyor
