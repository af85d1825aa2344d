/*
 * Builds the log text of the server-info answer; ports and states are printed as signed numbers,
 * so a value above 2147483647 would show as negative.
 */
#include "common/c2s/get_server_info_cmd.h"

#include <sstream>

std::string GetServerInfoRespCmd::to_string() const {
  std::ostringstream s;
  s << ", m_cmdtype=" << k_type << ", ServerAddr=" << ServerAddr << ", CDNPort=" << static_cast<std::int32_t>(CDNPort)
    << ", CDNPortStatus=" << static_cast<std::int32_t>(CDNPortStatus) << ", AdvPort=" << static_cast<std::int32_t>(AdvPort)
    << ", AdvPortStatus=" << static_cast<std::int32_t>(AdvPortStatus);
  return c2s::log_text(k_name, s.str());
}
