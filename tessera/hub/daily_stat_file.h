// The daily statistics files: a path prefix followed by the local date "YYYYMMDD", opened for
// appending and created when missing.
#pragma once

#include "platform/logging/log.h"

#include <ctime>
#include <string>

// The file name for the local date of `time` (seconds since 1970), cut to 255 characters.
std::string daily_stat_file_name(const std::string& prefix, std::time_t time);
// A descriptor open for appending, or -1 after logging WARN "failed to open file '<name>',
// errno=<n>" to `logger`.
int open_daily_stat_file(const std::string& prefix, std::time_t time, log4cplus::Logger& logger);
