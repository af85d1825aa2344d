/*
 * Derives a file name from a prefix and a date, and opens that file for appending.
 */
#include "tessera/hub/daily_stat_file.h"

#include "tessera/core/time_helpers.h"

#include <fcntl.h>

#include <cerrno>

std::string daily_stat_file_name(const std::string& prefix, std::time_t time) {
  char stamp[18];
  now_text(stamp, sizeof stamp, time);
  std::string name = prefix + std::string(stamp, 8);
  // The cut takes the end of the name: after a 250-character prefix only 5 of the 8 date digits
  // remain.
  if (name.size() > 255) name.resize(255);
  return name;
}

int open_daily_stat_file(const std::string& prefix, std::time_t time, log4cplus::Logger& logger) {
  const std::string name = daily_stat_file_name(prefix, time);
  int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) KX_LOG_WARN(logger, "failed to open file '" << name << "', errno=" << errno);
  return fd;
}
