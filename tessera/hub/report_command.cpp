/*
 * Checks an rc header; body_length is written only on success and is not bounded here, so the
 * caller must limit it before relying on it.
 */
#include "tessera/hub/report_command.h"

#include "common/byte_buffer.h"

bool check_rc_header(const std::uint8_t* frame, std::size_t length, std::uint32_t& body_length) {
  if (frame == nullptr || length < rc::header_length) return false;
  Byte_Buffer in(static_cast<const void*>(frame), rc::header_length, true);
  if (in.read_u32() != rc::version || in.read_u32() != rc::magic) return false;
  in.read_u32();
  body_length = in.read_u32();
  return true;
}
