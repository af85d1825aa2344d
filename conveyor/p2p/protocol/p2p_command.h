// P2P_Command: base of the commands peers and the service exchange over the P2P port.
//
// Frame, every integer little-endian, packed:
//   u32 filler | u8 type | u32 filler | u32 version | u32 filler | u32 body_length | body
// A sender puts rand() + 256 in each filler; a receiver skips them. For a request_resp the
// body_length counts the file data that follows the response's own fields.
#pragma once

#include "common/byte_buffer.h"

#include <ace/Message_Block.h>

#include <cstdint>
#include <string>

namespace p2p {
constexpr std::uint32_t header_size = 21;
// Commands older than this are refused whatever their body.
constexpr std::uint32_t min_version = 51;
constexpr std::uint32_t default_version = 51;
// The request_resp form that carries data_pos and data_len.
constexpr std::uint32_t ex_version = 54;
// A handshake's gcid is at most this long.
constexpr std::uint32_t max_gcid_length = 4096;

enum Command_Type : std::uint8_t {
  handshake = 100,
  handshake_resp = 101,
  interested = 102,
  interested_resp = 103,
  not_interested = 104,
  keep_alive = 105,
  request = 106,
  request_resp = 107,
  cancel = 108,
  cancel_resp = 109,
  unknown_resp = 112,
};
}  // namespace p2p

class P2P_Command {
 public:
  P2P_Command(std::uint8_t type, const char* name, std::uint32_t version = p2p::default_version)
      : type_(type), version_(version), name_(name) {}
  virtual ~P2P_Command() = default;
  P2P_Command(const P2P_Command&) = delete;
  P2P_Command& operator=(const P2P_Command&) = delete;

  // The body length for the header: the last decoded one here; responses compute theirs.
  virtual std::uint32_t body_length() const { return body_length_; }
  // Field texts for logs, each "label=value\r\n".
  virtual std::string desc() const { return {}; }
  // 0, or -1 when the buffer refused a field. Commands never sent write nothing.
  virtual int encode_body(Byte_Buffer& out) const;
  // 0, or -1 when a field could not be read. Commands without a body read nothing.
  virtual int decode_body(Byte_Buffer& in);
  virtual void reset() { body_length_ = 0; }

  // Writes header and body at the block's start and moves its write position past them.
  // encode_body's result, or -1 when the header did not fit.
  int encode(ACE_Message_Block& block) const;
  // Reads one command from the block's read position and moves it past the bytes read; body
  // bytes beyond the fields are ignored. decode_body's result, or -1 for an unreadable header
  // or a version below 51.
  int decode(ACE_Message_Block& block);

  // The body_length or type of a header at the block's read position; 0 when it is not there.
  static std::uint32_t body_length_of(const ACE_Message_Block& block);
  static std::uint8_t type_of(const ACE_Message_Block& block);

  std::string to_string() const { return name_ + desc(); }

  std::uint8_t type() const { return type_; }
  std::uint32_t version() const { return version_; }
  void version(std::uint32_t v) { version_ = v; }
  const std::string& name() const { return name_; }

 protected:
  std::uint8_t type_;
  std::uint32_t version_;
  std::uint32_t body_length_ = 0;
  std::string name_;
};
