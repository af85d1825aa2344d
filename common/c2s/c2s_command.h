// C2SCommand: base of the monitor protocol's twenty message classes.
//
// Frame on the wire, every integer little-endian and packed:
//   u32 length (bytes that follow: 2 + payload) | u16 type id (123..142) | payload
// A request frame is 4 bytes to 4 MiB in all (k_max_request_frame): the service closes the
// connection on a larger one, and the console refuses to send one. An answer frame has no
// limit of the protocol's own (the seed list grows with the catalogue); readers set theirs.
#pragma once

#include <cstdint>
#include <string>

namespace c2s {
constexpr std::uint32_t k_length_field_size = 4;
constexpr std::uint32_t k_header_size = 6;  // length field and type id
// Largest request frame, length field included: room for thousands of paths in one file
// operation or IP ranges, while a peer still cannot make the service hold much memory.
constexpr std::uint32_t k_max_request_frame = 4 * 1024 * 1024;
// Largest value of a received request's length field, and the largest request frame.
constexpr std::uint32_t k_max_received_length = k_max_request_frame - k_length_field_size;
constexpr std::uint32_t k_max_received_frame = k_max_request_frame;
}  // namespace c2s

class C2SCommand {
 public:
  virtual ~C2SCommand() = default;

  // The message's name text.
  virtual std::string name() const = 0;
  virtual std::uint32_t cmdtype() const = 0;
  // Fills the fields from the bytes behind the type id (`length` of them, to the frame's end).
  // False for a truncated field or a list count the remaining bytes cannot hold.
  virtual bool decode(const std::uint8_t* payload, std::int32_t length) = 0;
  // The whole frame's size, length field included, for the current fields.
  virtual std::uint32_t encoded_size() const = 0;
  // Writes the whole frame. `length` holds the buffer's size on entry and the bytes written on
  // return. False, writing nothing, for a null buffer or one shorter than the frame.
  virtual bool encode(std::uint8_t* buffer, std::uint32_t& length) const = 0;
  // The message's log text.
  virtual std::string to_string() const = 0;

  // Writes the length field (encoded_size - 4); false for a null buffer or one below 4 bytes.
  bool encode_header(std::uint8_t* buffer, std::uint32_t& length) const;
};
