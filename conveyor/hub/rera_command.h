// Rera_Command: the messages conveyor exchanges with its rera hubs, carried on the hub frame
// (protocol version 1, body enciphered). Plain body, packed little-endian:
//   0 u8 command id
//   1 the command's parameters
#pragma once

#include "common/byte_buffer.h"
#include "common/hub_client/protocol_command.h"
#include "platform/logging/log.h"

#include <cstdint>
#include <string>

namespace conveyor {

class Rera_Command : public Protocol_Command {
 public:
  KX_CLASS_LOGGER("Rera_Command")

  static constexpr std::uint32_t protocol_version = 1;

  Rera_Command(std::uint8_t command_id, std::string name);

  std::uint32_t body_length() const override { return parameters_length() + 1; }
  int encode_body(ACE_Message_Block& body) override;
  int decode_body(const ACE_Message_Block& body) override;
  std::string name() const override { return name_; }

  // 0 when the buffer is still good after the last value, else -1. A command that only goes
  // to the hub fails decoding; one that only comes from it fails encoding.
  virtual int encode_parameters(Byte_Buffer& out) const = 0;
  virtual int decode_parameters(Byte_Buffer& in) = 0;
  virtual std::uint32_t parameters_length() const = 0;

  // The id read from a response (kept, not compared with the expected one).
  std::uint8_t command_id() const { return command_id_; }

 private:
  std::uint8_t command_id_;
  std::string name_;
};

}  // namespace conveyor
