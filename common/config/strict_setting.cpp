#include "common/config/strict_setting.h"

#include "platform/logging/log.h"

#include <string>

int read_strict_int(const ConfigReader& settings, std::string_view key, int default_value, int low, int high,
                    Setting_Warnings& warnings, log4cplus::Logger& logger) {
  // The reader has no presence test: a value that cannot come from a settings line stands for
  // an absent key.
  constexpr std::string_view absent("\0absent", 7);
  const std::string text = settings.get_string(key, absent);
  if (text == absent) return default_value;
  if (auto value = parse_setting_number(text, low, high)) return static_cast<int>(*value);
  if (warnings.first(key, text)) {
    KX_LOG_WARN(logger, "setting " << key << "='" << text << "' is not a whole number in " << low << ".." << high
                                   << "; using " << default_value);
  }
  return default_value;
}
