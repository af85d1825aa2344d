/*
 * Writes and reads the 21-byte header that frames peer commands and leaves the fields after it to
 * the virtual encode_body and decode_body. Both directions work on a Byte_Buffer laid over the
 * message block's own memory, and the block's pointer is then moved by the buffer's position. Two
 * static readers look at a header in place, without decoding it.
 */
#include "conveyor/p2p/protocol/p2p_command.h"

#include <algorithm>
#include <cstdlib>

namespace {

// The cast comes before the addition, so a rand() near INT_MAX cannot overflow a signed int.
std::uint32_t filler() { return static_cast<std::uint32_t>(std::rand()) + 256; }

std::uint32_t u32_at(const char* p) {
  const auto* b = reinterpret_cast<const unsigned char*>(p);
  return std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 | std::uint32_t(b[3]) << 24;
}

}  // namespace

int P2P_Command::encode_body(Byte_Buffer&) const { return 0; }

int P2P_Command::decode_body(Byte_Buffer&) { return 0; }

int P2P_Command::encode(ACE_Message_Block& block) const {
  block.reset();
  Byte_Buffer out(block.wr_ptr(), static_cast<std::int32_t>(std::min<std::size_t>(block.space(), INT32_MAX)));
  out.write_u32(filler());
  out.write_u8(type_);
  out.write_u32(filler());
  out.write_u32(version_);
  out.write_u32(filler());
  out.write_u32(body_length());
  if (out.failed()) return -1;
  const int result = encode_body(out);
  block.wr_ptr(static_cast<std::size_t>(out.position()));
  return result;
}

int P2P_Command::decode(ACE_Message_Block& block) {
  reset();
  const auto available = static_cast<std::int32_t>(std::min<std::size_t>(block.length(), INT32_MAX));
  Byte_Buffer in(static_cast<const void*>(block.rd_ptr()), available);
  in.read_u32();
  const std::uint8_t type = in.read_u8();
  in.read_u32();
  const std::uint32_t version = in.read_u32();
  in.read_u32();
  const std::uint32_t body_length = in.read_u32();
  // A block under 21 bytes ends here, so the subtraction below cannot wrap. The read position has
  // not moved yet.
  if (in.failed() || version < p2p::min_version) return -1;
  type_ = type;
  version_ = version;
  body_length_ = body_length;
  // The body is what the header announces, never more than the block holds.
  const auto body_bytes =
      static_cast<std::int32_t>(std::min<std::uint64_t>(body_length, std::uint64_t(available) - p2p::header_size));
  // With body_length 100 and 51 bytes in the block, the fields can read 51 - 21 = 30 bytes.
  Byte_Buffer body(static_cast<const void*>(block.rd_ptr() + p2p::header_size), body_bytes);
  const int result = decode_body(body);
  block.rd_ptr(p2p::header_size + static_cast<std::size_t>(body.position()));
  return result;
}

std::uint32_t P2P_Command::body_length_of(const ACE_Message_Block& block) {
  // body_length starts after 4 + 1 + 4 + 4 + 4 = 17 bytes.
  return block.length() < p2p::header_size ? 0 : u32_at(block.rd_ptr() + 17);
}

std::uint8_t P2P_Command::type_of(const ACE_Message_Block& block) {
  return block.length() < 5 ? 0 : static_cast<std::uint8_t>(block.rd_ptr()[4]);
}
