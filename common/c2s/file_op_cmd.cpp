/*
 * Builds the log text of a file operation: the numeric header first, then for every listed item
 * its index, directory flag and path.
 */
#include "common/c2s/file_op_cmd.h"

#include <sstream>

std::string FileOpCmd::to_string_tagged(const char* tag) const {
  std::ostringstream s;
  s << ", m_cmdtype=" << k_type << ", m_op_type=" << static_cast<std::int32_t>(m_op_type)
    << ", FileList Cnt=" << static_cast<std::int32_t>(m_items.size());
  for (std::size_t i = 0; i < m_items.size(); ++i)
    s << "," << i << ": is_dir=" << static_cast<int>(m_items[i].is_dir) << "," << i << ": filepath=" << m_items[i].path;
  return c2s::log_text(tag, s.str());
}
