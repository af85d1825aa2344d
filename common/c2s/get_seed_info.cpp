/*
 * Builds the log text of the seed query and its answer, following the same conditions as the wire
 * format: what fields() leaves out of the message is left out of the text too.
 */
#include "common/c2s/get_seed_info.h"

#include <sstream>

std::string GetSeedInfo::to_string() const {
  std::ostringstream s;
  s << ", m_cmdtype=" << k_type << ", m_is_get_all=" << static_cast<int>(m_is_get_all);
  // When everything is asked for, these two fields are not sent, so printing them would show
  // values the message does not carry.
  if (m_is_get_all == 0) s << ", m_is_dir=" << static_cast<int>(m_is_dir) << ", m_str_path=" << m_str_path;
  return c2s::log_text(k_name, s.str());
}

std::string GetSeedInfoResp::to_string_tagged(const char* tag) const {
  std::ostringstream s;
  s << ", m_cmdtype=" << k_type << ", m_result=" << m_result;
  if (m_result == 0) {
    s << ", seed_count=" << static_cast<std::int32_t>(m_seeds.size()) << "\n";
    for (const SeedInfoItem& seed : m_seeds) {
      s << "filepath=" << seed.filepath << ", filesize=" << static_cast<std::int64_t>(seed.filesize)
        << ", bitrate=" << static_cast<std::int32_t>(seed.bitrate)
        << ", status=" << static_cast<std::int32_t>(seed.status) << ", quma_url=" << seed.quma_url
        << ", buf_adv=" << seed.buf_adv << ", pause_adv=" << seed.pause_adv
        << ", running_adv=" << seed.running_adv << ", text_adv=" << seed.text_adv << "\n";
    }
  }
  return c2s::log_text(tag, s.str());
}
