/*
 * Turns clock values into local-time texts through one shared conversion, and offers a millisecond
 * count with one-second steps.
 */
#include "tessera/core/time_helpers.h"

#include <cstdio>

namespace {

std::tm local_time(std::time_t time) {
  if (time == 0) time = std::time(nullptr);
  std::tm parts{};
  // Fills a caller-owned struct, so threads formatting at the same time share no static buffer.
  localtime_r(&time, &parts);
  return parts;
}

}  // namespace

std::int64_t now_ms() { return static_cast<std::int64_t>(std::time(nullptr)) * 1000; }

bool now_text(char* buffer, std::size_t size, std::time_t time) {
  if (buffer == nullptr || size < 18) return false;
  std::tm t = local_time(time);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as 202401.
  std::snprintf(buffer, size, "%04d%02d%02d %02d:%02d:%02d", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec);
  return true;
}

std::string time_text_hms(std::time_t time) {
  std::tm t = local_time(time);
  char text[48];
  std::snprintf(text, sizeof text, "%02d%02d%02d", t.tm_hour, t.tm_min, t.tm_sec);
  return text;
}

std::string date_text() {
  std::tm t = local_time(0);
  char text[48];
  std::snprintf(text, sizeof text, "%04d%02d%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}
