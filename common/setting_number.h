// Reading numeric settings strictly: a value is taken only when its whole text is a decimal
// integer (an optional '-', then digits) inside the range the setting allows. "80x", "abc",
// "+80" and "99999" for a port are refused instead of read as some other number.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

std::optional<std::int64_t> parse_setting_number(std::string_view text, std::int64_t low, std::int64_t high);

// Remembers which refused values were already reported, so that a setting read at every pass
// warns once, not at every read. Thread-safe.
class Setting_Warnings {
 public:
  // True the first time this key is refused with this text.
  bool first(std::string_view key, std::string_view text);

 private:
  std::mutex lock_;
  std::set<std::pair<std::string, std::string>> seen_;
};
