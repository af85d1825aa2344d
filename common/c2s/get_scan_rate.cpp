#include "common/c2s/get_scan_rate.h"

#include <cstring>
#include <sstream>

std::string GetScanRateResp::to_string() const {
  std::ostringstream s;
  // The packed list begins with its binary count: the log shows its bytes up to the first zero.
  std::string shown(m_filepath.c_str(), std::strlen(m_filepath.c_str()));
  s << ", m_cmdtype=" << k_type << ", m_stat=" << m_stat << ", m_filenum=" << static_cast<std::int32_t>(m_filenum)
    << ", m_fileindex=" << static_cast<std::int32_t>(m_fileindex) << ", m_filepath=" << shown
    << ", m_total_block=" << static_cast<std::int32_t>(m_total_block)
    << ", m_cur_block=" << static_cast<std::int32_t>(m_cur_block)
    << ", m_total_filenum=" << static_cast<std::int32_t>(m_total_filenum)
    << ", m_release_filenum=" << static_cast<std::int32_t>(m_release_filenum);
  return c2s::log_text("GetScanRateResp", s.str());
}
