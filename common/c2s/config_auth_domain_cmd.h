// ConfigAuthDomainCmd (137) replaces the trusted-domain list; ConfigAuthDomainRespCmd (138)
// answers it.
#pragma once

#include "common/c2s/c2s_items.h"
#include "common/c2s/c2s_message.h"

#include <vector>

class ConfigAuthDomainCmd : public C2SMessage<ConfigAuthDomainCmd> {
 public:
  static constexpr std::uint32_t k_type = 137;
  static constexpr const char* k_name = "ConfigAuthDomainCmd";

  // Wire: u32 count | count x AuthDomainItem
  template <class Self, class Io>
  static void fields(Self& m, Io& io) {
    // The minimum of 8 is the type plus the count of an empty domain. The reader uses it to refuse
    // impossible counts early: 3 entries need 24 bytes, so 20 remaining bytes fail the decode.
    io.list(m.m_items, AuthDomainItem::k_min_wire_size, [](auto& in_out, auto& item) {
      in_out.u32(item.type);
      in_out.str(item.domain);
    });
  }
  std::string to_string() const override;

  // Decoding clears this first, so entries from an earlier use do not survive.
  std::vector<AuthDomainItem> m_items;
};

class ConfigAuthDomainRespCmd : public C2SResultMessage<ConfigAuthDomainRespCmd> {
 public:
  static constexpr std::uint32_t k_type = 138;
  static constexpr const char* k_name = "ConfigAuthDomainRespCmd";
  static constexpr const char* k_tag = k_name;
};
