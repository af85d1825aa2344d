// The hub ping datagram, packed little-endian (47 bytes with a 16-character peer id):
//   0  u32 49            4 u8 12
//   5  u32 peer id length, then the peer id's characters
//   +0 u32 local IPv4 address, network byte order (first octet first on the wire)
//   +4 u32 0xFF00FF00    +8 u16 P2P port
//   +10 u32 4            +14 u32 0x000500F1    +18 u32 0
// The constants are the hubs' business and go out as they are.
#pragma once

#include <cstdint>
#include <string>

namespace conveyor {

inline constexpr std::size_t ping_datagram_capacity = 512;

// The datagram's bytes; local_address as stored in network byte order. Empty when it would not
// fit in ping_datagram_capacity bytes.
std::string encode_ping_datagram(const std::string& peer_id, std::uint32_t local_address_nbo,
                                 std::uint16_t p2p_port);

}  // namespace conveyor
