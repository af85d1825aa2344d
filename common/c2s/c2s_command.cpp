/*
 * Writes a frame's length field, which excludes its own 4 bytes: a message without payload has
 * encoded_size() 6 and announces 2.
 */
#include "common/c2s/c2s_command.h"

#include "common/byte_buffer.h"

bool C2SCommand::encode_header(std::uint8_t* buffer, std::uint32_t& length) const {
  if (buffer == nullptr || length < c2s::k_length_field_size) return false;
  Byte_Buffer out(buffer, static_cast<std::int32_t>(c2s::k_length_field_size));
  out.write_u32(encoded_size() - c2s::k_length_field_size);
  length = c2s::k_length_field_size;
  return true;
}
