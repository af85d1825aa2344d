/*
 * Writes the report of files and reads the 22-byte answer to it. Both frames have a big-endian
 * 16-byte header and a little-endian body, so each part gets a Byte_Buffer of its own. The report
 * is only encoded and the answer only decoded; the opposite calls return false.
 */
#include "tessera/hub/report_quma_rc_cmd.h"

#include "common/byte_buffer.h"

#include <algorithm>
#include <ctime>
#include <limits>

namespace {

// A record's length word does not count itself; it must match the 4 + 20 + 4 + 20 + 8 = 56 bytes
// written after it.
constexpr std::uint32_t resource_record_length = report_quma_rc_cmd::resource_wire_size - 4;

std::int32_t room_of(std::uint32_t length) {
  // Byte_Buffer takes a signed 32-bit size, so a larger room is capped instead of turning
  // negative.
  return static_cast<std::int32_t>(std::min<std::uint32_t>(length, std::numeric_limits<std::int32_t>::max()));
}

}  // namespace

bool report_quma_rc_cmd::encode(std::uint8_t* buffer, std::uint32_t& length) {
  if (buffer == nullptr) return false;
  const std::int32_t room = room_of(length);
  if (room < static_cast<std::int32_t>(rc::header_length)) return false;

  // The body is written first, behind a gap for the header, because the header holds its length.
  // With an empty address it takes 12 bytes plus 60 a file: 1000 files make 60012, a frame of
  // 60028.
  Byte_Buffer body(static_cast<void*>(buffer + rc::header_length), room - static_cast<std::int32_t>(rc::header_length));
  body.write_u16(rc::request_type);
  body.write_string(address_);
  body.write_u16(port_);
  body.write_u32(static_cast<std::uint32_t>(resources_.size()));
  for (const Report_Resource& r : resources_) {
    body.write_u32(resource_record_length);
    body.write_u32(id_size);
    body.write_bytes(r.cid, id_size);
    body.write_u32(id_size);
    body.write_bytes(r.gcid, id_size);
    body.write_u64(r.file_size);
  }
  if (body.failed()) return false;

  Byte_Buffer header(static_cast<void*>(buffer), rc::header_length, true);
  header.write_u32(rc::version);
  header.write_u32(rc::magic);
  header.write_u32(static_cast<std::uint32_t>(std::time(nullptr)));
  header.write_u32(static_cast<std::uint32_t>(body.position()));
  length = static_cast<std::uint32_t>(rc::header_length) + static_cast<std::uint32_t>(body.position());
  return true;
}

bool report_quma_rc_cmd::decode(const std::uint8_t*, std::uint32_t) { return false; }

bool report_quma_rc_rsp_cmd::encode(std::uint8_t*, std::uint32_t&) { return false; }

bool report_quma_rc_rsp_cmd::decode(const std::uint8_t* body, std::uint32_t length) {
  // Expects the result word alone, without header or type; create_rc_response reads the result
  // itself and does not come through here.
  if (body == nullptr || length < 4) return false;
  Byte_Buffer in(static_cast<const void*>(body), 4);
  set_result(in.read_u32());
  return true;
}

std::unique_ptr<report_quma_rc_rsp_cmd> create_rc_response(const std::uint8_t* frame, std::size_t length) {
  if (length < report_quma_rc_rsp_cmd::frame_length) return nullptr;
  std::uint32_t body_length = 0;
  if (!check_rc_header(frame, length, body_length)) return nullptr;
  // In 64 bits: a body length near 2^32 must not wrap round to a small frame.
  if (std::uint64_t{body_length} + rc::header_length > report_quma_rc_rsp_cmd::frame_length) return nullptr;

  Byte_Buffer in(static_cast<const void*>(frame + rc::header_length),
                 static_cast<std::int32_t>(report_quma_rc_rsp_cmd::frame_length - rc::header_length));
  if (in.read_u16() != rc::response_type) return nullptr;
  auto response = std::make_unique<report_quma_rc_rsp_cmd>();
  // A full answer has body length 6 (type and result), and 7 is already refused above; below 4 the
  // response keeps the result it was constructed with.
  if (body_length >= 4) response->set_result(in.read_u32());
  return response;
}
