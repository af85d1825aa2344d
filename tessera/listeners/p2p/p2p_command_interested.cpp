/*
 * Converts the block query and its answer to and from their wire form. The answer's ranges have
 * variable size, so its length is computed from the same width rule that the encoder applies; the
 * two must change together or the announced body length will not match the bytes written. The
 * decoder is more lenient and takes widths the encoder does not produce.
 */
#include "tessera/listeners/p2p/p2p_command_interested.h"

namespace {

// 4294967295 still takes 4 bytes; 4294967296 takes 8.
int width_of(std::uint64_t value) { return value < (std::uint64_t{1} << 32) ? 4 : 8; }

std::int32_t range_size(const P2PBlockRange& r) { return 1 + width_of(r.start) + width_of(r.length); }

void write_value(Byte_Buffer& out, std::uint64_t value, int width) {
  if (width == 4) out.write_u32(static_cast<std::uint32_t>(value));
  else out.write_u64(value);
}

// Assembles the value from its lowest byte up: 0x34 then 0x12 gives 0x1234. Width 0 reads nothing
// and gives 0; width must not exceed 8, or the shift would pass 63 bits. The caller checks both
// the width and the bytes left.
std::uint64_t read_value(Byte_Buffer& in, int width) {
  std::uint64_t value = 0;
  for (int i = 0; i < width; ++i) value |= static_cast<std::uint64_t>(in.read_u8()) << (8 * i);
  return value;
}

}  // namespace

bool P2PCommandInterested::decode_parameters(const std::uint8_t* buffer, std::int32_t length) {
  Byte_Buffer in(static_cast<const void*>(buffer), length);
  m_by_what = in.read_u8();
  m_min_block_size = in.read_u32();
  m_max_block_count = in.read_u32();
  return !in.failed();
}

bool P2PCommandInterested::encode(std::uint8_t* buffer, std::uint32_t& length) const {
  return encode_frame(buffer, length, version(), k_body_length, [this](Byte_Buffer& out) {
    out.write_u8(m_by_what);
    out.write_u32(m_min_block_size);
    out.write_u32(m_max_block_count);
  });
}

bool P2PCommandInterestedResp::decode_parameters(const std::uint8_t* buffer, std::int32_t length) {
  Byte_Buffer in(static_cast<const void*>(buffer), length);
  // Emptied before reading, so a reused object does not mix two answers. A failure part way
  // through leaves the ranges read so far.
  m_ranges.clear();
  m_total_bytes = 0;
  m_down_ratio = in.read_u8();
  const std::uint32_t count = in.read_u32();
  if (in.failed()) return false;
  // No ranges is a valid answer, not an error.
  if (count == 0) {
    KX_LOG_INFO(class_logger(), "found " << count << " blocks in cmd 'INTERESTEDRESP'!!");
    return true;
  }
  if (count > k_warn_ranges) KX_LOG_WARN(class_logger(), "found " << count << " blocks in cmd 'INTERESTEDRESP'!!");
  // Every range takes at least its header octet: a count the body cannot hold is refused
  // before anything is stored.
  if (count > k_max_ranges || count > static_cast<std::uint32_t>(in.remaining())) return false;
  m_ranges.reserve(count);
  for (std::uint32_t i = 0; i < count; ++i) {
    const std::uint8_t widths = in.read_u8();
    const int start_width = widths & 0x0F;
    const int length_width = widths >> 4;
    // A nibble can say up to 15, but the values hold 8 bytes, so larger widths are refused before
    // read_value sees them.
    if (in.failed() || start_width > 8 || length_width > 8 || in.remaining() < start_width + length_width) {
      return false;
    }
    P2PBlockRange range;
    range.start = read_value(in, start_width);
    range.length = read_value(in, length_width);
    m_total_bytes += range.length;
    m_ranges.push_back(range);
  }
  return true;
}

std::int32_t P2PCommandInterestedResp::encoded_length() const {
  std::int32_t body = 1 + 4;
  for (const P2PBlockRange& r : m_ranges) body += range_size(r);
  return frame_length(body);
}

bool P2PCommandInterestedResp::encode(std::uint8_t* buffer, std::uint32_t& length) const {
  // Taking the header off again leaves the body size: one range of small values gives 23 - 9 = 14
  // in a plain frame.
  const std::int32_t body = encoded_length() - frame_length(0);
  return encode_frame(buffer, length, version(), body, [this](Byte_Buffer& out) {
    out.write_u8(m_down_ratio);
    out.write_u32(static_cast<std::uint32_t>(m_ranges.size()));
    for (const P2PBlockRange& r : m_ranges) {
      const int start_width = width_of(r.start);
      const int length_width = width_of(r.length);
      // Start width 4 and length width 8 give 0x84.
      out.write_u8(static_cast<std::uint8_t>(start_width | length_width << 4));
      write_value(out, r.start, start_width);
      write_value(out, r.length, length_width);
    }
  });
}
