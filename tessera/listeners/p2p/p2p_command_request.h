// REQUEST: a peer asks for a run of a file's bytes; decoded only.
#pragma once

#include "tessera/listeners/p2p/p2p_command.h"

class P2PCommandRequest : public P2PCommand {
 public:
  KX_CLASS_LOGGER("P2PCommandRequest")
  static constexpr std::uint8_t k_type = 106;

  P2PCommandRequest() : P2PCommand("REQUEST", k_type) {}

  // Body: u8 by_what | u64 file_pos | u64 file_len | u32 max_packet_size
  bool decode_parameters(const std::uint8_t* buffer, std::int32_t length) override;
  std::int32_t encoded_length() const override { return refuse_encoded_length(); }
  bool encode(std::uint8_t*, std::uint32_t&) const override { return refuse_encode(); }

  std::uint8_t m_by_what = 0;
  std::uint64_t m_file_pos = 0;
  std::uint64_t m_file_len = 0;
  std::uint32_t m_max_packet_size = 0;
};
