// Numeric settings read by the strict rule (parse_setting_number) from a settings file: an
// absent key keeps its default quietly; a value that is not a whole decimal number in range
// keeps the default and is reported once per key and text, since a setting may be read at
// every pass.
#pragma once

#include "common/config/config_reader.h"
#include "common/setting_number.h"

#include <log4cplus/logger.h>

#include <string_view>

// WARN "setting KEY='TEXT' is not a whole number in LOW..HIGH; using DEFAULT" on `logger`, the
// first time `warnings` sees that key with that text.
int read_strict_int(const ConfigReader& settings, std::string_view key, int default_value, int low, int high,
                    Setting_Warnings& warnings, log4cplus::Logger& logger);
