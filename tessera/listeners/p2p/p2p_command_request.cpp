/*
 * Reads a fixed body of 1 + 8 + 8 + 4 = 21 bytes, checking the bytes left before each read so that
 * the warning can name the field that was cut off. Bytes after the last field are ignored.
 */
#include "tessera/listeners/p2p/p2p_command_request.h"

bool P2PCommandRequest::decode_parameters(const std::uint8_t* buffer, std::int32_t length) {
  Byte_Buffer in(static_cast<const void*>(buffer), length);
  // Each field names itself when the body ends before it.
  auto underflow = [&](std::int32_t width, const char* field) {
    if (in.remaining() >= width) return false;
    KX_LOG_WARN(class_logger(), "buffer underflow: " << field);
    return true;
  };
  if (underflow(1, "m_by_what")) return false;
  m_by_what = in.read_u8();
  if (underflow(8, "m_file_pos")) return false;
  m_file_pos = in.read_u64();
  if (underflow(8, "m_file_len")) return false;
  m_file_len = in.read_u64();
  if (underflow(4, "m_max_packet_size")) return false;
  m_max_packet_size = in.read_u32();
  return true;
}
