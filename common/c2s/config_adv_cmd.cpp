/*
 * Builds the log text of an advert request, following the wire layout: the path list appears only
 * when m_is_default is 0, the one case in which it is sent.
 */
#include "common/c2s/config_adv_cmd.h"

#include <sstream>

std::string ConfigAdvCmd::to_string() const {
  std::ostringstream s;
  // Cast to int because a stream prints a uint8_t as a character.
  s << ", m_cmdtype=" << k_type << ", m_is_default=" << static_cast<int>(m_is_default);
  if (m_is_default == 0) {
    s << ", ConfigObj Cnt=" << static_cast<std::int32_t>(m_items.size());
    for (std::size_t i = 0; i < m_items.size(); ++i)
      s << "," << i << ": is_dir=" << static_cast<int>(m_items[i].is_dir) << "," << i << ": path=" << m_items[i].path;
  }
  s << ", buf adv=" << m_buf_adv << ", pause adv=" << m_pause_adv << ", running adv=" << m_running_adv
    << ", text adv=" << m_text_adv;
  return c2s::log_text(k_name, s.str());
}
