/*
 * Walks the getifaddrs list once, copies the name and hardware address of each entry that passes
 * the filters, frees the list, then orders the copies by interface index.
 */
#include "conveyor/hub/network_adapter.h"

#include <ifaddrs.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <net/if_arp.h>
#include <sys/stat.h>

#include <algorithm>
#include <utility>

namespace conveyor {

std::vector<Network_Adapter> system_adapters() {
  std::vector<Network_Adapter> adapters;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return adapters;
  std::vector<std::pair<int, Network_Adapter>> found;
  for (ifaddrs* a = list; a != nullptr; a = a->ifa_next) {
    // An interface has one entry per address; only the AF_PACKET one carries the hardware address,
    // and ifa_addr can be null.
    if (a->ifa_addr == nullptr || a->ifa_addr->sa_family != AF_PACKET) continue;
    if ((a->ifa_flags & (IFF_LOOPBACK | IFF_POINTOPOINT)) != 0) continue;
    const auto* ll = reinterpret_cast<const sockaddr_ll*>(a->ifa_addr);
    if (ll->sll_hatype != ARPHRD_ETHER || ll->sll_halen < 6) continue;
    std::string device = std::string("/sys/class/net/") + a->ifa_name + "/device";
    struct stat st{};
    if (::stat(device.c_str(), &st) != 0) continue;
    // The explicit length keeps zero bytes in the address, and the copies outlive freeifaddrs.
    found.emplace_back(ll->sll_ifindex,
                       Network_Adapter{a->ifa_name, std::string(reinterpret_cast<const char*>(ll->sll_addr),
                                                                ll->sll_halen)});
  }
  ::freeifaddrs(list);
  // The index serves only as sort key and is dropped below.
  std::stable_sort(found.begin(), found.end(),
                   [](const auto& x, const auto& y) { return x.first < y.first; });
  for (auto& f : found) adapters.push_back(std::move(f.second));
  return adapters;
}

}  // namespace conveyor
