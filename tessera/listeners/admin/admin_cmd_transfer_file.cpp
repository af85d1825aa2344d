#include "tessera/listeners/admin/admin_cmd_transfer_file.h"

namespace {
// Header, code, id length, id, size, address, port, path count.
constexpr std::uint32_t k_request_fixed_size = admin::k_header_size + 2 + 4 + 20 + 8 + 4 + 2 + 4;
// The path is read only when at least its count and one byte remain.
constexpr std::int32_t k_min_path_bytes = 5;
}  // namespace

// A placeholder destination (127.0.0.1, port 0) until the sender fills in the real one.
AdminCmdTransferFileReq::AdminCmdTransferFileReq() : m_dest_ip(0x0100007F), m_dest_port(0) {}

std::uint32_t AdminCmdTransferFileReq::encoded_size() const {
  return k_request_fixed_size + static_cast<std::uint32_t>(m_local_path.size());
}

bool AdminCmdTransferFileReq::encode(std::uint8_t* buffer, std::uint32_t& length) const {
  return encode_frame(buffer, length, [this](Byte_Buffer& out) {
    out.write_u32(k_id_length);
    out.write_bytes(m_cid.data(), k_id_length);
    out.write_u64(m_file_size);
    out.write_u32(m_dest_ip);
    out.write_u16(m_dest_port);
    out.write_string(m_local_path);
  });
}

bool AdminCmdTransferFileReq::decode(const std::uint8_t* fields, std::int32_t length) {
  Byte_Buffer in(static_cast<const void*>(fields), length);
  if (in.read_u32() != k_id_length || !in.read_bytes(m_cid.data(), k_id_length)) return false;
  m_file_size = in.read_u64();
  m_dest_ip = in.read_u32();
  m_dest_port = in.read_u16();
  if (in.failed()) return false;
  m_local_path = in.remaining() >= k_min_path_bytes ? in.read_string() : std::string();
  return true;
}

bool AdminCmdTransferFileRsp::encode(std::uint8_t* buffer, std::uint32_t& length) const {
  return encode_frame(buffer, length, [this](Byte_Buffer& out) { out.write_u32(m_result); });
}

bool AdminCmdTransferFileRsp::decode(const std::uint8_t* fields, std::int32_t length) {
  Byte_Buffer in(static_cast<const void*>(fields), length);
  const std::uint32_t result = in.read_u32();
  if (in.failed() || result > 2) return false;
  m_result = result;
  return true;
}
