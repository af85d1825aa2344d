/*
 * Puts the 8-byte body header in front of a command's parameters and takes it off again, leaving
 * the parameters to the derived class, whose encode_parameters() and decode_parameters() continue
 * on the same buffer.
 */
#include "common/hub_client/p2s_command.h"

#include <algorithm>
#include <climits>

namespace {
constexpr std::uint16_t flag_set = 256;
}

P2S_Command::P2S_Command(std::uint32_t protocol_version, std::uint16_t command_id, std::string name,
                         bool encrypt, bool flag)
    : Protocol_Command(protocol_version, encrypt),
      command_id_(command_id),
      name_(std::move(name)),
      flag_(flag) {}

int P2S_Command::encode_body(ACE_Message_Block& body) {
  flags_ = flag_ ? flag_set : 0;
  Byte_Buffer out(body.wr_ptr(), static_cast<std::int32_t>(std::min<std::size_t>(body.space(), INT_MAX)));
  out.write_u32(reserved_);
  out.write_u16(flags_);
  out.write_u16(command_id_);
  if (out.failed()) return -1;
  if (encode_parameters(out) != 0 || out.failed()) return -1;
  // Moved only on success, so a failed encode leaves the block's length as it was.
  body.wr_ptr(out.position());
  return 0;
}

int P2S_Command::decode_body(const ACE_Message_Block& body) {
  Byte_Buffer in(static_cast<const void*>(body.rd_ptr()),
                 static_cast<std::int32_t>(std::min<std::size_t>(body.length(), INT_MAX)));
  reserved_ = in.read_u32();
  flags_ = in.read_u16();
  command_id_ = in.read_u16();
  if (in.failed()) return -1;
  // Only exactly 256 counts: 257 gives false, while flags() still shows 257.
  flag_ = flags_ == flag_set;
  return decode_parameters(in);
}
