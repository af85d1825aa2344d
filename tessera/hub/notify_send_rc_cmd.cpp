#include "tessera/hub/notify_send_rc_cmd.h"

#include "common/byte_buffer.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <limits>
#include <string>

namespace {

// Fewer bytes than this left before a file means the frame is cut short; the fields themselves
// are then checked one by one as they are read.
constexpr std::int32_t min_file_bytes = 56;

// An identifier travels as a counted string; fewer than 20 bytes cannot be one.
bool read_id(Byte_Buffer& in, std::uint8_t out[id_size]) {
  std::string id = in.read_string();
  if (in.failed() || id.size() < id_size) return false;
  std::memcpy(out, id.data(), id_size);
  return true;
}

}  // namespace

bool notify_send_rc_cmd::encode(std::uint8_t*, std::uint32_t&) { return false; }

bool notify_send_rc_cmd::decode(const std::uint8_t* frame, std::uint32_t length) {
  files_.clear();
  if (frame == nullptr || length > static_cast<std::uint32_t>(std::numeric_limits<std::int32_t>::max())) return false;
  Byte_Buffer in(static_cast<const void*>(frame), static_cast<std::int32_t>(length), true);
  if (in.read_u32() != rc::version || in.read_u32() != rc::magic) return false;
  time_ = in.read_u32();
  const std::uint32_t body_length = in.read_u32();
  if (in.failed() || std::uint64_t{length} > std::uint64_t{body_length} + rc::header_length) return false;
  if (in.read_u16() != rc::request_type) return false;
  const std::uint32_t count = in.read_u32();
  if (in.failed()) return false;

  // Each file needs bytes of the frame, so a huge count ends at the frame's end; the list is
  // never sized from the count.
  for (std::uint32_t i = 0; i < count; ++i) {
    if (in.remaining() < min_file_bytes) return false;
    CFileInfo file;
    file.address = in.read_string();
    file.port = in.read_u16();
    if (in.failed() || !read_id(in, file.cid) || !read_id(in, file.gcid)) return false;
    file.file_size = in.read_u64();
    if (in.failed()) return false;
    files_.push_back(std::move(file));
  }
  return files_.size() == count;
}

bool notify_send_rc_rsp_cmd::encode(std::uint8_t* buffer, std::uint32_t& length) {
  if (buffer == nullptr || length < frame_length) return false;
  time_ = static_cast<std::uint32_t>(std::time(nullptr));
  Byte_Buffer out(static_cast<void*>(buffer), frame_length);
  out.write_u32(rc::version);
  out.write_u32(rc::magic);
  out.write_u32(time_);
  out.write_u32(frame_length - rc::header_length);
  out.write_u16(rc::response_type);
  out.write_u32(result_);
  length = frame_length;
  return !out.failed();
}

bool notify_send_rc_rsp_cmd::decode(const std::uint8_t* frame, std::uint32_t) { return frame != nullptr; }
