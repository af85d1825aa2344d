/*
 * Builds the log text of a scan request, with its flag shown as signed.
 */
#include "common/c2s/scan_dir.h"

#include <sstream>

std::string ScanDir::to_string() const {
  std::ostringstream s;
  s << ", m_atOnceEffect=" << static_cast<std::int32_t>(m_atOnceEffect) << ", m_cmdtype=" << k_type
    << ", m_dir=" << m_dir;
  return c2s::log_text(k_name, s.str());
}
