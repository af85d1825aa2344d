// INTERESTED (a peer asks which blocks a file has) and INTERESTEDRESP (the ranges it has).
#pragma once

#include "tessera/listeners/p2p/p2p_command.h"

#include <vector>

class P2PCommandInterested : public P2PCommand {
 public:
  static constexpr std::uint8_t k_type = 102;
  static constexpr std::int32_t k_body_length = 1 + 4 + 4;

  P2PCommandInterested() : P2PCommand("INTERESTED", k_type) {}

  // Body: u8 by_what | u32 min_block_size | u32 max_block_count
  bool decode_parameters(const std::uint8_t* buffer, std::int32_t length) override;
  std::int32_t encoded_length() const override { return frame_length(k_body_length); }
  bool encode(std::uint8_t* buffer, std::uint32_t& length) const override;

  std::uint8_t m_by_what = 0;
  std::uint32_t m_min_block_size = 0;
  std::uint32_t m_max_block_count = 0;
};

class P2PCommandInterestedResp : public P2PCommand {
 public:
  KX_CLASS_LOGGER("P2PCommandInterestedResp")
  static constexpr std::uint8_t k_type = 103;
  // Above this many ranges a warning is logged; above the hard limit the body is refused.
  static constexpr std::uint32_t k_warn_ranges = 4096;
  static constexpr std::uint32_t k_max_ranges = 65536;

  P2PCommandInterestedResp() : P2PCommand("INTERESTEDRESP", k_type) {}

  // Body: u8 down_ratio | u32 range count | ranges (P2PBlockRange). The encoder writes each
  // value in 4 bytes when it fits, else in 8; the decoder takes widths 0 to 8.
  bool decode_parameters(const std::uint8_t* buffer, std::int32_t length) override;
  std::int32_t encoded_length() const override;
  bool encode(std::uint8_t* buffer, std::uint32_t& length) const override;

  std::uint8_t m_down_ratio = 0;
  std::vector<P2PBlockRange> m_ranges;
  std::uint64_t m_total_bytes = 0;  // sum of the decoded ranges' lengths
};
