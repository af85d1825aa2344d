/*
 * Decodes a peer's handshake in wire order, stopping at the first field that is short or has a
 * length out of bounds, and formats the result for logs. The version must be set on the command
 * before decoding, because it decides whether the tail is read. After a false return the fields
 * may be a mix of new and old values.
 */
#include "tessera/listeners/p2p/p2p_command_handshake.h"

#include "tessera/core/id_helpers.h"

#include <sstream>

namespace {

constexpr std::uint32_t k_gcid_length = 20;
// Bytes of the tail that peers of version 52 and later add.
constexpr std::int32_t k_tail_length = 8 + 8 + 1;

// A u32 length in [low, high] and that many bytes; `what` names it in the warning.
bool read_counted(Byte_Buffer& in, std::uint32_t low, std::uint32_t high, const char* what, std::string& out,
                  log4cplus::Logger& logger) {
  const std::uint32_t n = in.read_u32();
  if (in.failed()) return false;
  if (n < low || n > high) {
    KX_LOG_WARN(logger, "invalid " << what << " length: " << n);
    return false;
  }
  // The range check above bounds this allocation, so a peer's length cannot make it large.
  out.resize(n);
  return in.read_bytes(out.data(), static_cast<std::int32_t>(n));
}

}  // namespace

bool P2PCommandHandShake::decode_parameters(const std::uint8_t* buffer, std::int32_t length) {
  Byte_Buffer in(static_cast<const void*>(buffer), length);
  m_connect_id = in.read_u32();
  m_by_what = in.read_u8();
  const std::uint32_t gcid_length = in.read_u32();
  if (in.failed()) return false;
  if (gcid_length != k_gcid_length) {
    KX_LOG_WARN(class_logger(), "invalid gcid length: " << gcid_length);
    return false;
  }
  if (!in.read_bytes(m_gcid.data(), k_gcid_length)) return false;
  m_filesize = in.read_u64();
  m_file_status = in.read_u8();
  if (in.failed()) return false;
  if (!read_counted(in, 16, 24, "peerid", m_peerid, class_logger())) return false;
  if (!read_counted(in, 7, 15, "ip", m_internal_ip, class_logger())) return false;
  m_port = in.read_u32();
  m_product_ver = in.read_u32();
  if (in.failed()) return false;
  // Cleared first so that a reused object does not keep totals from an earlier handshake when this
  // one has no tail.
  m_down_total = m_upload_total = 0;
  m_extra = 0;
  // With the default version 51 any remaining bytes are ignored. From 52 on, 0 remaining bytes are
  // accepted, 1 to 16 are refused, and 17 or more are read as the tail.
  if (version() >= 52 && in.remaining() > 0) {
    // A tail that is there must be whole.
    if (in.remaining() < k_tail_length) return false;
    m_down_total = in.read_u64();
    m_upload_total = in.read_u64();
    m_extra = in.read_u8();
  }
  return !in.failed();
}

std::string P2PCommandHandShake::to_string() const {
  std::ostringstream s;
  // The octet fields are cast to int so they print as numbers, not characters. A product_ver of
  // 0x00030005 prints as 3 * 10000 + 5 = 30005.
  s << name() << " connect_id=" << m_connect_id << ", by_what=" << static_cast<int>(m_by_what)
    << ", gcid=" << bytes_to_hex(m_gcid.data(), static_cast<long>(m_gcid.size())) << ", filesize=" << m_filesize
    << ", file_status=" << static_cast<int>(m_file_status) << ", peerid=" << m_peerid
    << ", internal_ip=" << m_internal_ip << ", port=" << m_port
    << ", product_ver=" << (m_product_ver >> 16) * 10000 + (m_product_ver & 0xFFFF);
  return s.str();
}
