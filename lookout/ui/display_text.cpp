/*
 * Turns raw numbers into display text with fixed stack buffers, and forwards the address lookup to
 * the shared socket helper.
 */
#include "lookout/ui/display_text.h"

#include "common/socket_helpers.h"

#include <cstdio>
#include <ctime>

std::string format_file_size(std::uint64_t bytes) {
  char text[64];
  if (bytes < 1024) {
    std::snprintf(text, sizeof text, "%dB", static_cast<int>(bytes));
    return text;
  }
  // Single precision, as the list has always shown it: 1048575 bytes reads "1024.00KB".
  float k = static_cast<float>(bytes) / 1024;
  // The unrounded value picks the unit: 1536 bytes give k = 1.5 and "1.50KB", while 1048576 give k
  // = 1024, so m = 1 and "1.00MB".
  if (k < 1024) {
    std::snprintf(text, sizeof text, "%.2fKB", static_cast<double>(k));
  } else if (float m = k / 1024; m < 1024) {
    std::snprintf(text, sizeof text, "%.2fMB", static_cast<double>(m));
  } else {
    std::snprintf(text, sizeof text, "%.2fGB", static_cast<double>(m / 1024));
  }
  return text;
}

std::string format_time(std::int64_t seconds) {
  std::time_t t = static_cast<std::time_t>(seconds);
  std::tm local{};
  if (::localtime_r(&t, &local) == nullptr) return {};
  char text[64];
  // tm_year counts from 1900 and tm_mon from 0, hence the two offsets.
  std::snprintf(text, sizeof text, "%d-%02d-%02d %02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  return text;
}

bool get_local_ipv4(std::uint32_t& address) { return get_local_ip(address); }
