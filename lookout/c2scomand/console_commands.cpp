/*
 * Decodes through the base class first and logs the seeds only when that succeeded.
 */
#include "lookout/c2scomand/console_commands.h"

bool CmdGetSeedResp::decode(const std::uint8_t* payload, std::int32_t length) {
  if (!GetSeedInfoResp::decode(payload, length)) return false;
  // Testing the level once spares the walk over the seeds when DEBUG is off.
  if (class_logger().isEnabledFor(log4cplus::DEBUG_LOG_LEVEL)) {
    for (const SeedInfoItem& seed : m_seeds) {
      KX_LOG_DEBUG(class_logger(), "pathfile=" << seed.filepath << ", size=" << seed.filesize
                                               << ", bitrate=" << seed.bitrate << ", status=" << seed.status);
    }
  }
  return true;
}
