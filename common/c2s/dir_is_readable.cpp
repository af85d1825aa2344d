/*
 * Builds the log texts of the directory-readability request and its answer; the answer repeats the
 * path beside the result, so its line can be read alone.
 */
#include "common/c2s/dir_is_readable.h"

#include <sstream>

std::string DirIsReadable::to_string() const {
  std::ostringstream s;
  s << ", m_cmdtype=" << k_type << ", m_dir=" << m_dir;
  return c2s::log_text(k_name, s.str());
}

std::string DirIsReadableResp::to_string() const {
  std::ostringstream s;
  s << ", m_cmdtype=" << k_type << ", m_DirPath=" << m_DirPath << ", m_result=" << m_result;
  return c2s::log_text("DirIsReadableResp", s.str());
}
