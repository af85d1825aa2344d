// P2S_Command: the command family spoken with the resource and registration hubs.
//
// Plain body, little-endian and packed:
//   0 u32 reserved (0)
//   4 u16 flags (256 when the command's flag is set)
//   6 u16 command id
//   8 parameters
#pragma once

#include "common/byte_buffer.h"
#include "common/hub_client/protocol_command.h"

#include <cstdint>
#include <string>

class P2S_Command : public Protocol_Command {
 public:
  static constexpr std::uint32_t BODY_HEADER_LENGTH = 8;

  P2S_Command(std::uint32_t protocol_version, std::uint16_t command_id, std::string name,
              bool encrypt, bool flag);

  std::uint32_t body_length() const override { return BODY_HEADER_LENGTH + parameters_length(); }
  int encode_body(ACE_Message_Block& body) override;
  int decode_body(const ACE_Message_Block& body) override;
  std::string name() const override { return name_; }

  // 0 when the buffer is still good after the last value, else -1.
  virtual int encode_parameters(Byte_Buffer& out) const = 0;
  virtual int decode_parameters(Byte_Buffer& in) = 0;
  virtual std::uint32_t parameters_length() const = 0;

  std::uint32_t reserved() const { return reserved_; }
  std::uint16_t flags() const { return flags_; }
  // The received id once decoded (not compared with the expected one).
  std::uint16_t command_id() const { return command_id_; }
  bool flag() const { return flag_; }

 private:
  std::uint32_t reserved_ = 0;
  std::uint16_t flags_ = 0;
  std::uint16_t command_id_;
  std::string name_;
  bool flag_;
};
