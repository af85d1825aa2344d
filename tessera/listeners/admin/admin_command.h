// AdminCommand: base of the admin file-transfer protocol's messages, with the frame and the
// blocking send and receive over a connected socket.
//
// Frame, every integer little-endian and packed:
//   u32 version (10) | u32 magic | u32 sequence | u32 body length | u16 code | fields
// The body length counts the code and the fields. Frames are sent with the first magic; a
// receiver takes either.
#pragma once

#include "common/byte_buffer.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace admin {
constexpr std::uint32_t k_version = 10;
constexpr std::uint32_t k_magic = 0x4C27D9E5;
constexpr std::uint32_t k_magic_alternate = 0x3B74D9A5;
constexpr std::uint32_t k_header_size = 16;
// The send buffer; a received body is at most one byte less.
constexpr std::uint32_t k_buffer_size = 49152;
constexpr std::uint32_t k_max_body_length = k_buffer_size - 1;

struct Frame_Header {
  std::uint32_t version = 0;
  std::uint32_t magic = 0;
  std::uint32_t sequence = 0;
  std::uint32_t body_length = 0;
};
}  // namespace admin

class AdminCommand {
 public:
  AdminCommand();
  virtual ~AdminCommand() = default;

  virtual std::string name() const = 0;
  virtual std::uint32_t cmdtype() const = 0;
  // Fills the fields from the bytes behind the code; false when they are too short or invalid.
  virtual bool decode(const std::uint8_t* fields, std::int32_t length) = 0;
  // The whole frame's size, header included.
  virtual std::uint32_t encoded_size() const = 0;
  // `length`: the buffer's capacity on entry, the bytes written on return. False, writing
  // nothing, for a null buffer or one shorter than the frame.
  virtual bool encode(std::uint8_t* buffer, std::uint32_t& length) const = 0;
  virtual std::string to_string() const = 0;

  // Writes the 16-byte header; false when the capacity is below 16.
  bool encode_header(std::uint8_t* buffer, std::uint32_t& length) const;

  // A new empty message for code 409 or 410; null for any other code.
  static std::unique_ptr<AdminCommand> create_command(std::uint32_t code);
  // The message in a received body; null unless the header's version is 10, the body holds
  // the code, the code is known and the fields decode.
  static std::unique_ptr<AdminCommand> decode_command(const std::uint8_t* body, std::int32_t body_length,
                                                      const admin::Frame_Header& header);
  // Sends the whole frame on a blocking socket; false when less than the frame went out.
  static bool send_command(int socket, const AdminCommand& command);
  // Receives one frame from a blocking socket; null on a short read, a closed connection, a
  // wrong version or magic, a body length outside 1..49151 (refused before any body byte is
  // read) or a body that does not decode.
  static std::unique_ptr<AdminCommand> recv_command(int socket);

  std::uint32_t version() const { return version_; }
  std::uint32_t sequence() const { return sequence_; }

 protected:
  // The frame around a message's fields: refuses a buffer shorter than `encoded_size`, then
  // writes the header and the code, and lets `fields` write the rest.
  bool encode_frame(std::uint8_t* buffer, std::uint32_t& length,
                    const std::function<void(Byte_Buffer&)>& fields) const;

 private:
  std::uint32_t version_;
  std::uint32_t sequence_;  // the sender's clock in seconds when the message was built
};
