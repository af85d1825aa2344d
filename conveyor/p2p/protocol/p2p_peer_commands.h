// The commands a peer sends: handshake, interested, request, and the bodiless not_interested,
// keep_alive and cancel; unknown stands for any type the service does not know. The service only
// decodes them; their encoders, with the body lengths of the fields, serve tests and seeds.
#pragma once

#include "conveyor/p2p/protocol/p2p_command.h"

#include <cstdint>
#include <string>

// Body: u32 connect_id | u8 by_what | u32 n, n bytes gcid (n <= 4096) | u64 file_size.
class P2P_Handshake_Command : public P2P_Command {
 public:
  P2P_Handshake_Command() : P2P_Command(p2p::handshake, "handshake") {}
  std::uint32_t body_length() const override { return 17 + static_cast<std::uint32_t>(gcid.size()); }
  std::string desc() const override;
  int encode_body(Byte_Buffer& out) const override;
  int decode_body(Byte_Buffer& in) override;
  // The gcid as upper-case hexadecimal, all of its bytes (logs).
  std::string gcid_hex() const;

  std::uint32_t connect_id = 0;
  std::uint8_t by_what = 0;
  std::string gcid;  // raw bytes
  std::uint64_t file_size = 0;
};

// Body: u8 by_what | u32 min_block_size | u32 max_block_count.
class P2P_Interested_Command : public P2P_Command {
 public:
  P2P_Interested_Command() : P2P_Command(p2p::interested, "interested") {}
  std::uint32_t body_length() const override { return 9; }
  std::string desc() const override;
  int encode_body(Byte_Buffer& out) const override;
  int decode_body(Byte_Buffer& in) override;

  std::uint8_t by_what = 0;
  std::uint32_t min_block_size = 0;
  std::uint32_t max_block_count = 0;
};

// Body: u8 by_what | u64 file_pos | u64 file_length | u32 max_packet_size.
class P2P_Request_Command : public P2P_Command {
 public:
  P2P_Request_Command() : P2P_Command(p2p::request, "request") {}
  std::uint32_t body_length() const override { return 21; }
  std::string desc() const override;
  int encode_body(Byte_Buffer& out) const override;
  int decode_body(Byte_Buffer& in) override;

  std::uint8_t by_what = 0;
  std::uint64_t file_pos = 0;
  std::uint64_t file_length = 0;
  std::uint32_t max_packet_size = 0;
};

class P2P_Not_Interested_Command : public P2P_Command {
 public:
  P2P_Not_Interested_Command() : P2P_Command(p2p::not_interested, "not_interested") {}
};

class P2P_Keep_Alive_Command : public P2P_Command {
 public:
  P2P_Keep_Alive_Command() : P2P_Command(p2p::keep_alive, "keep_alive") {}
};

class P2P_Cancel_Command : public P2P_Command {
 public:
  P2P_Cancel_Command() : P2P_Command(p2p::cancel, "cancel") {}
};

// Decodes the header only; its type then holds the received type.
class P2P_Unknown_Command : public P2P_Command {
 public:
  P2P_Unknown_Command() : P2P_Command(0, "unknown") {}
};
