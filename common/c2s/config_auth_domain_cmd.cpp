/*
 * Builds the log text of a trusted-domain request: the entry count, then the type and domain of
 * every entry, each labelled with its index from 0.
 */
#include "common/c2s/config_auth_domain_cmd.h"

#include <sstream>

std::string ConfigAuthDomainCmd::to_string() const {
  std::ostringstream s;
  s << ", m_cmdtype=" << k_type << ", AuthDomain Cnt=" << static_cast<std::int32_t>(m_items.size());
  for (std::size_t i = 0; i < m_items.size(); ++i)
    s << "," << i << ": type=" << static_cast<std::int32_t>(m_items[i].type) << "," << i
      << ": domain=" << m_items[i].domain;
  return c2s::log_text(k_name, s.str());
}
