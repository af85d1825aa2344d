/*
 * Decodes a GET body front to back, relying on the buffer's failed state to report reads past the
 * end, then checks the run against the file size. Fields are assigned as they are read, so they
 * are meaningful only after true.
 */
#include "tessera/listeners/p2p/p2p_command_get.h"

bool P2PCommandGet::decode_parameters(const std::uint8_t* buffer, std::int32_t length) {
  Byte_Buffer in(static_cast<const void*>(buffer), length);
  const std::uint32_t path_length = in.read_u32();
  if (in.failed() || path_length > static_cast<std::uint32_t>(in.remaining())) return false;
  in.skip(static_cast<std::int32_t>(path_length));
  m_request_file_pos = in.read_u64();
  m_request_file_len = in.read_u64();
  m_filesize = in.read_u64();
  const std::uint32_t cid_length = in.read_u32();
  if (in.failed() || cid_length != m_cid.size() || !in.read_bytes(m_cid.data(), static_cast<std::int32_t>(cid_length))) {
    return false;
  }
  // Compared without adding, so a huge length cannot wrap past the check.
  if (m_filesize != 0 &&
      (m_request_file_pos >= m_filesize || m_request_file_len > m_filesize - m_request_file_pos)) {
    // With m_filesize 100 and position 90, a length of 10 passes and 11 ends here.
    KX_LOG_WARN(class_logger(), "!! invalid param: m_request_file_pos=" << m_request_file_pos
                                    << ", m_request_file_len=" << m_request_file_len << ", m_filesize=" << m_filesize);
    return false;
  }
  return true;
}
