/*
 * Builds the log text of an IP filter request, with range ends in dotted form. The default type is
 * printed signed, so its unset value shows as -1.
 */
#include "common/c2s/config_ip_filter_cmd.h"

#include <sstream>

namespace {
// The address is in network byte order: its lowest byte is the first octet.
std::string dotted(std::uint32_t address) {
  std::ostringstream s;
  // Octets print from the lowest byte up, so low bytes 0x0201 start the text with 1.2; the last
  // shift leaves only 8 bits and needs no mask.
  s << (address & 0xFF) << "." << ((address >> 8) & 0xFF) << "." << ((address >> 16) & 0xFF) << "."
    << (address >> 24);
  return s.str();
}
}  // namespace

std::string ConfigIPFilterCmd::to_string() const {
  std::ostringstream s;
  s << ", m_cmdtype=" << k_type << ", default filter=" << static_cast<std::int32_t>(m_default_type)
    << ", IPFilter Cnt=" << static_cast<std::int32_t>(m_items.size());
  for (std::size_t i = 0; i < m_items.size(); ++i) {
    s << "," << i << ": type=" << static_cast<std::int32_t>(m_items[i].type) << "," << i
      << ": begin_ip=" << dotted(m_items[i].begin_ip) << "," << i << ": end_ip=" << dotted(m_items[i].end_ip);
  }
  return c2s::log_text(k_name, s.str());
}
