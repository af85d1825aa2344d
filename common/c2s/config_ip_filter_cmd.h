// ConfigIPFilterCmd (139) replaces the IP filter's ranges and default type;
// ConfigIPFilterRespCmd (140) answers it.
#pragma once

#include "common/c2s/c2s_items.h"
#include "common/c2s/c2s_message.h"

#include <vector>

class ConfigIPFilterCmd : public C2SMessage<ConfigIPFilterCmd> {
 public:
  static constexpr std::uint32_t k_type = 139;
  static constexpr const char* k_name = "ConfigIPFilterCmd";

  // Wire: u32 m_default_type | u32 count | count x IPFilterItem
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.u32(m.m_default_type);
    io.list(m.m_items, IPFilterItem::k_wire_size, [](auto& in_out, auto& item) {
      in_out.u32(item.type);
      in_out.u32(item.begin_ip);
      in_out.u32(item.end_ip);
    });
  }
  std::string to_string() const override;

  std::uint32_t m_default_type = 0xFFFFFFFFu;  // left unset by a builder, it goes out as -1
  std::vector<IPFilterItem> m_items;
};

class ConfigIPFilterRespCmd : public C2SResultMessage<ConfigIPFilterRespCmd> {
 public:
  static constexpr std::uint32_t k_type = 140;
  static constexpr const char* k_name = "ConfigIPFilterRespCmd";
  static constexpr const char* k_tag = k_name;
};
