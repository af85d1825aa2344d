/*
 * Writes the frame around a command and hands the body to the caller's function, so an encoder
 * supplies only its version, body size and body writer. Commands that are only received call the
 * two refusals instead, which log and return a failure.
 */
#include "tessera/listeners/p2p/p2p_command.h"

#include <cstdlib>

bool P2PCommand::encode_frame(std::uint8_t* buffer, std::uint32_t& length, std::uint32_t version,
                              std::int32_t body_length, const std::function<void(Byte_Buffer&)>& body) const {
  const std::int32_t total = frame_length(body_length);
  // The whole frame must fit before the first octet is written, so a refusal leaves buffer and
  // length untouched.
  if (buffer == nullptr || length < static_cast<std::uint32_t>(total)) return false;
  Byte_Buffer out(buffer, total);
  if (extended_frame()) {
    out.write_u32(static_cast<std::uint32_t>(std::rand()) + 257);
    out.write_u8(cmdtype());
    out.write_u32(static_cast<std::uint32_t>(std::rand()));
    out.write_u32(version);
    out.write_u32(static_cast<std::uint32_t>(std::rand()));
    out.write_u32(static_cast<std::uint32_t>(body_length));
  } else {
    out.write_u32(version);
    // The version and this length field are the 8 bytes left out: an empty body gives 9 - 8 = 1,
    // the type octet.
    out.write_u32(static_cast<std::uint32_t>(total - 8));
    out.write_u8(cmdtype());
  }
  body(out);
  length = static_cast<std::uint32_t>(out.position());
  return !out.failed();
}

bool P2PCommand::refuse_encode() const {
  KX_LOG_WARN(class_logger(), "?? command '" << name() << "' encoded() called.");
  return false;
}

std::int32_t P2PCommand::refuse_encoded_length() const {
  KX_LOG_WARN(class_logger(), "?? command '" << name() << "' encoded_length() called.");
  return -1;
}
