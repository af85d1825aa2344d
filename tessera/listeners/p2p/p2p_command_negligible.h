// The bodiless P2P commands: CANCEL (108), which is never encoded, and the family that shares
// one class, NOTINTERESTED (104), KEEPALIVE (105) and UNKNOWN (112). A body, when one comes,
// is accepted and ignored.
#pragma once

#include "tessera/listeners/p2p/p2p_command.h"

class P2PCommandCancel : public P2PCommand {
 public:
  static constexpr std::uint8_t k_type = 108;
  P2PCommandCancel() : P2PCommand("CANCEL", k_type) {}
  bool decode_parameters(const std::uint8_t*, std::int32_t) override { return true; }
  std::int32_t encoded_length() const override { return refuse_encoded_length(); }
  bool encode(std::uint8_t*, std::uint32_t&) const override { return refuse_encode(); }
};

class P2PCommandNegligible : public P2PCommand {
 public:
  static constexpr std::uint8_t k_not_interested = 104;
  static constexpr std::uint8_t k_keep_alive = 105;
  static constexpr std::uint8_t k_unknown = 112;

  P2PCommandNegligible(std::string name, std::uint8_t type) : P2PCommand(std::move(name), type) {}
  bool decode_parameters(const std::uint8_t*, std::int32_t) override { return true; }
  std::int32_t encoded_length() const override { return frame_length(0); }
  bool encode(std::uint8_t* buffer, std::uint32_t& length) const override {
    return encode_frame(buffer, length, p2p::k_bodiless_version, 0, [](Byte_Buffer&) {});
  }
};
