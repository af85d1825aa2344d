/*
 * Puts the command id in front of the parameters on the way out and takes it off on the way in,
 * leaving the parameters to the derived class. Both directions work directly on the message
 * block's memory through a Byte_Buffer.
 */
#include "conveyor/hub/rera_command.h"

#include <algorithm>
#include <climits>

namespace conveyor {

#define RC_LOG(level, text) KX_LOG_##level(class_logger(), "[" << this << "]" << text)

Rera_Command::Rera_Command(std::uint8_t command_id, std::string name)
    : Protocol_Command(protocol_version, true), command_id_(command_id), name_(std::move(name)) {}

int Rera_Command::encode_body(ACE_Message_Block& body) {
  // Byte_Buffer takes a signed 32-bit size, so a larger space is cut to INT_MAX before the cast.
  Byte_Buffer out(body.wr_ptr(), static_cast<std::int32_t>(std::min<std::size_t>(body.space(), INT_MAX)));
  out.write_u8(command_id_);
  RC_LOG(INFO, "encode_body,cdr.length()=" << out.position());
  int rc = -1;
  if (!out.failed()) {
    rc = encode_parameters(out);
    RC_LOG(INFO, "encode_body,cdr.length()=" << out.position());
    // The bytes are already in the block; moving the write pointer makes them part of it. After a
    // failed encode_parameters the body keeps its old length.
    if (rc == 0) body.wr_ptr(static_cast<std::size_t>(out.position()));
  }
  RC_LOG(INFO, "encode_body,sizeof(cmd_id_)=1,cdr.length()=" << out.position() << ",body->length()=" << body.length());
  return out.failed() ? -1 : rc;
}

int Rera_Command::decode_body(const ACE_Message_Block& body) {
  Byte_Buffer in(static_cast<const void*>(body.rd_ptr()),
                 static_cast<std::int32_t>(std::min<std::size_t>(body.length(), INT_MAX)));
  command_id_ = in.read_u8();
  if (in.failed()) return -1;
  int rc = decode_parameters(in);
  return in.failed() ? -1 : rc;
}

}  // namespace conveyor
