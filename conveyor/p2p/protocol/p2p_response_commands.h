// The commands the service sends: handshake_resp, interested_resp, request_resp (two forms),
// and the bodiless cancel_resp and unknown_resp. Their body lengths are computed.
#pragma once

#include "conveyor/p2p/protocol/p2p_command.h"

#include <cstdint>
#include <string>

// Body: u8 result | u32 n, n bytes peer_id | u32 product_ver.
class P2P_Handshake_Resp_Command : public P2P_Command {
 public:
  P2P_Handshake_Resp_Command() : P2P_Command(p2p::handshake_resp, "handshake_resp") {}
  std::uint32_t body_length() const override { return 9 + static_cast<std::uint32_t>(peer_id.size()); }
  std::string desc() const override;
  int encode_body(Byte_Buffer& out) const override;

  std::uint8_t result = 0;
  std::string peer_id;
  std::uint32_t product_ver = 0;
};

// Body: u8 download_ratio | u32 block_num = 1 | one range: octet 0x88, u64 start 0, u64 length.
class P2P_Interested_Resp_Command : public P2P_Command {
 public:
  P2P_Interested_Resp_Command() : P2P_Command(p2p::interested_resp, "interested_resp") {}
  std::uint32_t body_length() const override { return 22; }
  std::string desc() const override;
  int encode_body(Byte_Buffer& out) const override;

  std::uint8_t download_ratio = 100;
  std::uint64_t length = 0;  // the whole file
};

// Version below 54: u8 result, then the data; body_length = 1 + data length.
// Version 54 and above: u8 result | u64 data_pos | u32 data_len, then data_len bytes of data;
// body_length = 13 + data_len. The data is never encoded: it is chained behind the command.
class P2P_Request_Resp_Command : public P2P_Command {
 public:
  explicit P2P_Request_Resp_Command(std::uint32_t version) : P2P_Command(p2p::request_resp, "request_resp", version) {}
  bool ex_form() const { return version_ >= p2p::ex_version; }
  std::uint32_t body_length() const override { return (ex_form() ? 13 : 1) + data_len; }
  std::string desc() const override;
  int encode_body(Byte_Buffer& out) const override;

  std::uint8_t result = 0;
  std::uint64_t data_pos = 0;
  std::uint32_t data_len = 0;
};

class P2P_Cancel_Resp_Command : public P2P_Command {
 public:
  P2P_Cancel_Resp_Command() : P2P_Command(p2p::cancel_resp, "cancel_resp") {}
  std::uint32_t body_length() const override { return 0; }
};

class P2P_Unknown_Resp_Command : public P2P_Command {
 public:
  P2P_Unknown_Resp_Command() : P2P_Command(p2p::unknown_resp, "unknown_resp") {}
  std::uint32_t body_length() const override { return 0; }
};
