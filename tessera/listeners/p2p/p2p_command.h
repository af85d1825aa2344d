// P2PCommand: base of the publish service's P2P command codecs.
//
// An encoder writes one of two frames before the body, every integer little-endian:
//   extended, 21 bytes: u32 filler | u8 type | u32 filler | u32 version | u32 filler |
//                       u32 body length
//   plain, 9 bytes:     u32 version | u32 length of the type octet and the body | u8 type
// Fillers carry no meaning. Decoders take only the body (`decode_parameters`).
#pragma once

#include "common/byte_buffer.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <functional>
#include <string>

namespace p2p {
constexpr std::int32_t k_extended_header_size = 21;
constexpr std::int32_t k_plain_header_size = 9;
// Version written by the commands that have no body.
constexpr std::uint32_t k_bodiless_version = 54;
constexpr std::uint32_t k_default_version = 51;
}  // namespace p2p

// A run of a file's bytes. Wire: one octet whose low nibble is the byte width of `start` and
// whose high nibble that of `length`, then both values little-endian in those widths.
struct P2PBlockRange {
  std::uint64_t start = 0;
  std::uint64_t length = 0;
};

class P2PCommand {
 public:
  KX_CLASS_LOGGER("P2PCommand")

  P2PCommand(std::string name, std::uint8_t type) : name_(std::move(name)), type_(type) {}
  virtual ~P2PCommand() = default;

  virtual std::string name() const { return name_; }
  virtual std::uint8_t cmdtype() const { return type_; }
  // The publish service binds its commands to no session: nothing to keep.
  virtual void set_session(void* /*session*/) {}
  // Fills the fields from a command's body; false when it is short or invalid.
  virtual bool decode_parameters(const std::uint8_t* buffer, std::int32_t length) = 0;
  // The whole command's size, frame included; -1 for a command that is never encoded.
  virtual std::int32_t encoded_length() const = 0;
  // `length`: the buffer's capacity on entry, the bytes written on return. False, writing
  // nothing, when the buffer is null or short, or the command is never encoded.
  virtual bool encode(std::uint8_t* buffer, std::uint32_t& length) const = 0;
  virtual bool test_flag() const { return false; }
  virtual std::string to_string() const { return name(); }

  bool extended_frame() const { return extended_frame_ != 0; }
  void set_extended_frame(bool on) { extended_frame_ = on ? 1 : 0; }
  std::uint32_t version() const { return version_; }
  void set_version(std::uint32_t version) { version_ = version; }

 protected:
  std::int32_t frame_length(std::int32_t body_length) const {
    return body_length + (extended_frame() ? p2p::k_extended_header_size : p2p::k_plain_header_size);
  }
  // Writes the frame with `version` and `body_length`, then lets `body` write the body.
  bool encode_frame(std::uint8_t* buffer, std::uint32_t& length, std::uint32_t version, std::int32_t body_length,
                    const std::function<void(Byte_Buffer&)>& body) const;
  // For commands that are only ever received: log the call and fail.
  bool refuse_encode() const;
  std::int32_t refuse_encoded_length() const;

 private:
  std::string name_;
  std::uint8_t type_;
  std::uint8_t extended_frame_ = 0;
  std::uint32_t version_ = p2p::k_default_version;
};
