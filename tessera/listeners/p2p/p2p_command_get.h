// GET: a peer asks for a run of a file named by its CID; decoded only.
#pragma once

#include "tessera/listeners/p2p/p2p_command.h"

#include <array>

class P2PCommandGet : public P2PCommand {
 public:
  KX_CLASS_LOGGER("P2PCommandGet")
  // The live protocol has no such command; this code is free there.
  static constexpr std::uint8_t k_type = 110;

  P2PCommandGet() : P2PCommand("GET", k_type) {}

  // Body: u32 path length | path (skipped) | u64 request_file_pos | u64 request_file_len |
  //       u64 filesize | u32 cid length (20) | cid
  // With a filesize other than 0 the run must lie inside the file.
  bool decode_parameters(const std::uint8_t* buffer, std::int32_t length) override;
  std::int32_t encoded_length() const override { return refuse_encoded_length(); }
  bool encode(std::uint8_t*, std::uint32_t&) const override { return refuse_encode(); }

  std::uint64_t m_request_file_pos = 0;
  std::uint64_t m_request_file_len = 0;
  std::uint64_t m_filesize = 0;
  std::array<std::uint8_t, 20> m_cid{};
};
