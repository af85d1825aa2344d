// Reading numeric settings strictly: a value is taken only when its whole text is a decimal
// integer (an optional '-', then digits) inside the range the setting allows. "80x", "abc",
// "+80" and "99999" for a port are refused instead of read as some other number. The publish
// service's and the data transmission service's settings follow this one rule.
#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>

std::optional<std::int64_t> parse_setting_number(std::string_view text, std::int64_t low, std::int64_t high);

// The same rule for a 32-bit value written in hexadecimal, as the registry format's dword: one to
// eight hexadecimal digits (either case) and nothing else. "1f91x", "0x10", "" and nine digits
// are refused.
std::optional<std::uint32_t> parse_setting_dword(std::string_view hex);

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
