// P2PSCmdResponse: a one-octet answer, decoded only.
#pragma once

#include "tessera/listeners/p2p/p2p_command.h"

// Reads its result from the first octet of the body and ignores what follows; an empty body is
// refused. Both encoding calls log under this class's own wording and fail.
class P2PSCmdResponse : public P2PCommand {
 public:
  KX_CLASS_LOGGER("P2PSCmdResponse")
  // The live protocol leaves this code unused.
  static constexpr std::uint8_t k_type = 111;

  P2PSCmdResponse() : P2PCommand("SCMDRESPONSE", k_type) {}

  // Body: u8 result
  bool decode_parameters(const std::uint8_t* buffer, std::int32_t length) override {
    Byte_Buffer in(static_cast<const void*>(buffer), length);
    // Assigned before the check, so the value counts only when true is returned.
    m_result = in.read_u8();
    return !in.failed();
  }
  std::int32_t encoded_length() const override {
    KX_LOG_WARN(class_logger(), "P2PSCmdResponse::encoded_length() not implemented!");
    return -1;
  }
  bool encode(std::uint8_t*, std::uint32_t&) const override {
    KX_LOG_WARN(class_logger(), "P2PSCmdResponse::encode() not implemented!");
    return false;
  }

  std::uint8_t m_result = 0;
};
