// The machine's network adapters as the peer id sees them: a description (the interface name
// here) and the hardware address.
#pragma once

#include <string>
#include <vector>

namespace conveyor {

struct Network_Adapter {
  std::string description;
  std::string address;  // raw hardware address bytes (6 for Ethernet)
};

// The physical Ethernet adapters in interface-index order: loopback, point-to-point, SLIP and
// other non-Ethernet types are left out, and so is every interface without a device behind it
// ("/sys/class/net/<name>/device"), which bridges, tunnels and virtual pairs lack. Empty when
// the system cannot list its interfaces.
std::vector<Network_Adapter> system_adapters();

}  // namespace conveyor
