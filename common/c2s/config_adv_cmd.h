// ConfigAdvCmd (133) sets the four advert texts of listed files and directories, or the
// default adverts; ConfigAdvRespCmd (134) answers it.
#pragma once

#include "common/c2s/c2s_items.h"
#include "common/c2s/c2s_message.h"

#include <vector>

class ConfigAdvCmd : public C2SMessage<ConfigAdvCmd> {
 public:
  static constexpr std::uint32_t k_type = 133;
  static constexpr const char* k_name = "ConfigAdvCmd";

  // Wire: u8 m_is_default | only when it is 0: u32 count | count x PathItem |
  //       string buffer | string pause | string running | string text
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    io.u8(m.m_is_default);
    if (m.m_is_default == 0) {
      io.list(m.m_items, PathItem::k_min_wire_size, [](auto& in_out, auto& item) {
        in_out.flag(item.is_dir);
        in_out.str(item.path);
      });
    }
    io.str(m.m_buf_adv);
    io.str(m.m_pause_adv);
    io.str(m.m_running_adv);
    io.str(m.m_text_adv);
  }
  std::string to_string() const override;

  std::uint8_t m_is_default = 0;  // non-zero: the texts become the default adverts
  std::vector<PathItem> m_items;
  std::string m_buf_adv;
  std::string m_pause_adv;
  std::string m_running_adv;
  std::string m_text_adv;
};

class ConfigAdvRespCmd : public C2SResultMessage<ConfigAdvRespCmd> {
 public:
  static constexpr std::uint32_t k_type = 134;
  static constexpr const char* k_name = "ConfigAdvRespCmd";
  static constexpr const char* k_tag = k_name;
};
