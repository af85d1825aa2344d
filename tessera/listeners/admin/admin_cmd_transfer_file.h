// AdminCmdTransferFileReq (409) asks the transfer program to send one file to a peer;
// AdminCmdTransferFileRsp (410) is its answer.
#pragma once

#include "tessera/listeners/admin/admin_command.h"

#include <array>

class AdminCmdTransferFileReq : public AdminCommand {
 public:
  static constexpr std::uint32_t k_code = 409;
  static constexpr std::uint32_t k_id_length = 20;

  AdminCmdTransferFileReq();

  std::string name() const override { return "AdminCmdTransferFileReq"; }
  std::uint32_t cmdtype() const override { return k_code; }
  // Fields: u32 id length (20) | 20-byte CID | u64 file size | u32 destination address |
  //         u16 destination port | string local path (read only when 5 or more bytes remain)
  bool decode(const std::uint8_t* fields, std::int32_t length) override;
  std::uint32_t encoded_size() const override;
  bool encode(std::uint8_t* buffer, std::uint32_t& length) const override;
  std::string to_string() const override { return "[CommandTransfer_FileREQ:]"; }

  std::array<std::uint8_t, k_id_length> m_cid{};
  std::uint64_t m_file_size = 0;  // bytes
  // IPv4 address in network byte order (as inet_addr gives it), so its octets go out in
  // dotted order.
  std::uint32_t m_dest_ip;
  std::uint16_t m_dest_port;
  std::string m_local_path;
};

class AdminCmdTransferFileRsp : public AdminCommand {
 public:
  static constexpr std::uint32_t k_code = 410;
  // Results: 0 refused; 1 and 2 accepted.
  static constexpr std::uint32_t k_refused = 0;

  std::string name() const override { return "AdminCmdTransferFileRsp"; }
  std::uint32_t cmdtype() const override { return k_code; }
  // Fields: u32 result (0, 1 or 2; anything else does not decode)
  bool decode(const std::uint8_t* fields, std::int32_t length) override;
  std::uint32_t encoded_size() const override { return admin::k_header_size + 2 + 4; }
  bool encode(std::uint8_t* buffer, std::uint32_t& length) const override;
  std::string to_string() const override { return "[AdminCmdTransferFileRsp:]"; }

  bool accepted() const { return m_result == 1 || m_result == 2; }

  std::uint32_t m_result = k_refused;
};
