// HANDSHAKE: a peer's opening command, decoded only.
#pragma once

#include "tessera/listeners/p2p/p2p_command.h"

#include <array>

class P2PCommandHandShake : public P2PCommand {
 public:
  KX_CLASS_LOGGER("P2PCommandHandShake")
  static constexpr std::uint8_t k_type = 100;

  P2PCommandHandShake() : P2PCommand("HANDSHAKE", k_type) {}

  // Body: u32 connect_id | u8 by_what | u32 gcid length (20) | gcid | u64 filesize |
  //       u8 file_status | u32 peerid length (16..24) | peerid | u32 ip length (7..15) |
  //       dotted ip | u32 port | u32 product_ver |
  //       from version 52, when bytes remain: u64 down_total | u64 upload_total | u8
  bool decode_parameters(const std::uint8_t* buffer, std::int32_t length) override;
  std::int32_t encoded_length() const override { return refuse_encoded_length(); }
  bool encode(std::uint8_t*, std::uint32_t&) const override { return refuse_encode(); }
  std::string to_string() const override;

  std::uint32_t m_connect_id = 0;
  std::uint8_t m_by_what = 0;
  std::array<std::uint8_t, 20> m_gcid{};
  std::uint64_t m_filesize = 0;
  std::uint8_t m_file_status = 0;
  std::string m_peerid;
  std::string m_internal_ip;
  std::uint32_t m_port = 0;
  std::uint32_t m_product_ver = 0;  // high 16 bits major, low 16 bits minor
  std::uint64_t m_down_total = 0;
  std::uint64_t m_upload_total = 0;
  std::uint8_t m_extra = 0;  // the octet after the totals
};
