/*
 * Derives the identifiers that the server presents to the network. Adapter data flows from
 * list_adapters through the filter in pick_adapter_address to get_mac_address; get_peer_id turns
 * the six bytes into text and keeps it in a process-wide map under a mutex. make_tid stands apart:
 * it hashes its arguments and the key and touches no shared state.
 */
#include "tessera/core/peer_identity.h"

#include "common/md5.h"
#include "common/text_helpers.h"
#include "platform/logging/log.h"
#include "tessera/core/id_helpers.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/socket.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <mutex>

namespace {

log4cplus::Logger& peer_identity_logger() {
  static log4cplus::Logger the_logger = kxlog::get("peer_identity");
  return the_logger;
}

constexpr std::size_t max_adapters_examined = 11;

// Found in the descriptions of adapters whose address says nothing about the machine.
// Compared without regard to case, as interface names here are lower case.
const char* const skipped_descriptions[] = {"PPP", "VMare", "Virtual", "SLIP", "P.P.P", "vmnet",
                                            "virbr"};

struct Address_Pattern {
  std::uint8_t bytes[6];
  std::size_t fixed;  // leading bytes that must match; the rest is any value
};

const Address_Pattern skipped_addresses[] = {
    {{0x44, 0x45, 0x53, 0x54, 0, 0}, 4},          {{0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 6},
    {{0x00, 0x00, 0x00, 0x00, 0x00, 0x00}, 6},    {{0x00, 0x50, 0x56, 0xC0, 0, 0}, 4},
    {{0x00, 0xE0, 0x06, 0x09, 0x55, 0x66}, 6},    {{0x02, 0x00, 0x4C, 0x4F, 0x4F, 0x50}, 6},
    {{0x02, 0x50, 0xF2, 0x3D, 0x00, 0x01}, 6},    {{0x06, 0x00, 0xAF, 0x09, 0x0C, 0x00}, 6},
};

// Either test is enough to reject an adapter. Words match anywhere in the description, so "vmnet8"
// is caught by "vmnet"; addresses match on their first `fixed` bytes, so a pattern with 4 ignores
// the last two.
bool skipped(const Adapter_Info& adapter) {
  std::string description = to_lower_ascii(adapter.description);
  for (const char* word : skipped_descriptions) {
    if (description.find(to_lower_ascii(word)) != std::string::npos) return true;
  }
  for (const auto& p : skipped_addresses) {
    if (std::equal(p.bytes, p.bytes + p.fixed, adapter.address.begin())) return true;
  }
  return false;
}

std::vector<Adapter_Info> list_adapters() {
  std::vector<std::pair<int, Adapter_Info>> found;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return {};
  for (ifaddrs* i = list; i != nullptr; i = i->ifa_next) {
    // An interface can be listed without an address, and once for each address it has; only the
    // AF_PACKET entry carries the hardware address.
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_PACKET) continue;
    if ((i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    auto* link = reinterpret_cast<sockaddr_ll*>(i->ifa_addr);
    // The length test also guards the six-byte copy below.
    if (link->sll_hatype != ARPHRD_ETHER || link->sll_halen != 6) continue;
    Adapter_Info info;
    info.description = i->ifa_name;
    std::copy(link->sll_addr, link->sll_addr + 6, info.address.begin());
    found.emplace_back(link->sll_ifindex, info);
  }
  ::freeifaddrs(list);
  // The system's adapter order: by interface index.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  std::vector<Adapter_Info> adapters;
  for (auto& f : found) adapters.push_back(std::move(f.second));
  return adapters;
}

}  // namespace

std::optional<Mac_Address> pick_adapter_address(const std::vector<Adapter_Info>& adapters) {
  // Rejected adapters use up the limit too: when the first 11 are all skipped, a twelfth is not
  // looked at.
  std::size_t n = std::min(adapters.size(), max_adapters_examined);
  for (std::size_t i = 0; i < n; ++i) {
    if (!skipped(adapters[i])) return adapters[i].address;
  }
  return std::nullopt;
}

bool get_mac_address(std::uint8_t* out, std::size_t* length) {
  if (out == nullptr || length == nullptr || *length < 6) return false;
  std::optional<Mac_Address> address = pick_adapter_address(list_adapters());
  if (!address) return false;
  std::copy(address->begin(), address->end(), out);
  *length = 6;
  return true;
}

std::string get_peer_id(std::uint32_t address, std::uint16_t port) {
  static std::mutex lock;
  static std::map<std::uint32_t, std::string> cache;
  // The sum wraps at 32 bits, and different pairs can share an entry, such as 10 + 5 and 9 + 6.
  // The id depends on neither value, only on the adapter.
  std::uint32_t key = address + port;
  std::lock_guard<std::mutex> guard(lock);
  auto it = cache.find(key);
  if (it != cache.end()) return it->second;
  std::uint8_t mac[6];
  std::size_t length = sizeof mac;
  if (!get_mac_address(mac, &length)) {
    // A service's standard error goes nowhere: the log says it.
    KX_LOG_WARN(peer_identity_logger(), "failed to read MAC address of local host.");
    // Leaving the map untouched makes the next call look for an adapter again.
    return "??@^#&$!~%??0001";
  }
  std::string id = bytes_to_hex(mac, 6) + "0000";
  cache.emplace(key, id);
  return id;
}

bool make_tid(std::uint32_t threshold, std::uint64_t file_size, char* out, const Tid_Key& key) {
  if (out == nullptr) return false;
  std::uint8_t input[16];
  // A threshold of 1 becomes 0xFFFFFFFE and is stored as FE FF FF FF. Sizes that differ by a
  // multiple of 4 GiB give the same second word.
  std::uint32_t words[2] = {~threshold, static_cast<std::uint32_t>(file_size)};
  for (int w = 0; w < 2; ++w) {
    for (int b = 0; b < 4; ++b) input[w * 4 + b] = static_cast<std::uint8_t>(words[w] >> (8 * b));
  }
  std::copy(key.begin(), key.end(), input + 8);
  std::uint8_t digest[MD5::digest_size];
  MD5::digest(input, sizeof input, digest);
  std::string hex = bytes_to_hex(digest, sizeof digest);
  // The NUL is copied as well, so `out` needs room for 33 characters.
  std::memcpy(out, hex.c_str(), hex.size() + 1);
  return true;
}
