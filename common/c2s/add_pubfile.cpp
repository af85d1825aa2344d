#include "common/c2s/add_pubfile.h"

#include <sstream>

std::string AddPubfile::to_string() const {
  // Only the first paths are shown: a request may name thousands.
  constexpr std::size_t shown = 5;
  std::ostringstream s;
  s << ", m_cmdtype=" << k_type << ",opration type=" << static_cast<std::int32_t>(m_op_type) << " ";
  for (std::size_t i = 0; i < m_files.size() && i < shown; ++i) s << ", file[" << i << "]:" << m_files[i] << ";";
  if (m_files.size() > shown) s << "......";
  return c2s::log_text(k_name, s.str());
}
