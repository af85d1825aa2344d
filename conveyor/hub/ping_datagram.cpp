#include "conveyor/hub/ping_datagram.h"

#include "common/byte_buffer.h"

#include <array>
#include <cstring>

namespace conveyor {

std::string encode_ping_datagram(const std::string& peer_id, std::uint32_t local_address_nbo,
                                 std::uint16_t p2p_port) {
  std::array<char, ping_datagram_capacity> block{};
  Byte_Buffer out(block.data(), static_cast<std::int32_t>(block.size()));
  out.write_u32(49);
  out.write_u8(12);
  out.write_string(peer_id);
  // The address keeps its network byte order: its bytes go out as they are stored.
  out.write_bytes(&local_address_nbo, 4);
  out.write_u32(0xFF00FF00u);
  out.write_u16(p2p_port);
  out.write_u32(4);
  out.write_u32(0x000500F1u);
  out.write_u32(0);
  if (out.failed()) return {};
  return std::string(block.data(), static_cast<std::size_t>(out.position()));
}

}  // namespace conveyor
