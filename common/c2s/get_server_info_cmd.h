// GetServerInfoCmd (141) asks for the play-URL host and the two ports with their states;
// GetServerInfoRespCmd (142) answers it.
#pragma once

#include "common/c2s/c2s_message.h"

class GetServerInfoCmd : public C2SEmptyMessage<GetServerInfoCmd> {
 public:
  static constexpr std::uint32_t k_type = 141;
  static constexpr const char* k_name = "GetServerInfoCmd";
  static constexpr const char* k_tag = k_name;
};

class GetServerInfoRespCmd : public C2SMessage<GetServerInfoRespCmd> {
 public:
  static constexpr std::uint32_t k_type = 142;
  static constexpr const char* k_name = "GetServerInfoRespCmd";

  // Wire: string ServerAddr | u32 CDNPort | u32 CDNPortStatus | u32 AdvPort | u32 AdvPortStatus
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.str(m.ServerAddr);
    io.u32(m.CDNPort);
    io.u32(m.CDNPortStatus);
    io.u32(m.AdvPort);
    io.u32(m.AdvPortStatus);
  }
  std::string to_string() const override;

  std::string ServerAddr;  // the host that play URLs name
  std::uint32_t CDNPort = 0;  // upload port
  std::uint32_t CDNPortStatus = 0;
  std::uint32_t AdvPort = 0;  // advert query port
  std::uint32_t AdvPortStatus = 0;
};
