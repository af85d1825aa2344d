/*
 * Lays each command out as one packed little-endian frame; encode takes the frame size from
 * length(), so a field added to one must be added to the other.
 */
#include "tessera/hub/p2s_cid_down_commands.h"

#include "common/byte_buffer.h"

std::uint32_t P2S_CID_Down_Command::length() const {
  // The 16 are three header words and the name's byte count; STATCIDDOWN with an empty text gives
  // 11 + 16 + 40 + 4 = 71.
  return static_cast<std::uint32_t>(name_.size()) + 16 + record.length() + (has_trailer_ ? 4 : 0);
}

bool P2S_CID_Down_Command::encode(std::uint8_t* buffer, std::uint32_t& length) const {
  if (buffer == nullptr) {
    KX_LOG_ERROR(logger(), "buffer=NULL when encode cmd " << name_);
    return false;
  }
  const std::uint32_t frame = this->length();
  if (length < frame) return false;
  Byte_Buffer out(buffer, static_cast<std::int32_t>(frame));
  out.write_u32(header_word1);
  out.write_u32(header_word2);
  // For that 71-byte frame this word is 59.
  out.write_u32(frame - 12);
  out.write_string(name_);
  out.write_string(record.text);
  out.write_u32(record.number);
  out.write_u32(static_cast<std::uint32_t>(record.id.size()));
  out.write_bytes(record.id.data(), static_cast<std::int32_t>(record.id.size()));
  out.write_u64(record.size);
  if (has_trailer_) out.write_u32(trailer_);
  if (out.failed()) return false;
  // Changed only on success; after a failure it still holds the caller's room.
  length = frame;
  return true;
}

bool P2S_CID_Down_Command::decode_parameters(const std::uint8_t*, std::uint32_t) {
  KX_LOG_WARN(logger(), "method decode_parameters() not implemented in cmd " << name_);
  return false;
}
