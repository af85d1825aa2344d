/*
 * Turns setting text into integers that must use up the whole text, and keeps a locked set of
 * refused key and text pairs so that a caller can tell a new refusal from a repeated one.
 */
#include "common/setting_number.h"

#include <charconv>

std::optional<std::int64_t> parse_setting_number(std::string_view text, std::int64_t low, std::int64_t high) {
  if (text.empty() || text.front() == '+') return std::nullopt;
  std::int64_t value = 0;
  const char* end = text.data() + text.size();
  auto [rest, error] = std::from_chars(text.data(), end, value);
  if (error != std::errc() || rest != end || value < low || value > high) return std::nullopt;
  return value;
}

std::optional<std::uint32_t> parse_setting_dword(std::string_view hex) {
  // Leading zeros count as digits too: "000000001" is refused although its value would fit.
  if (hex.empty() || hex.size() > 8) return std::nullopt;
  std::uint32_t value = 0;
  const char* end = hex.data() + hex.size();
  auto [rest, error] = std::from_chars(hex.data(), end, value, 16);
  if (error != std::errc() || rest != end) return std::nullopt;
  return value;
}

bool Setting_Warnings::first(std::string_view key, std::string_view text) {
  std::lock_guard<std::mutex> guard(lock_);
  // The pair is the key of the set, so one setting refused with a second, different text is
  // reported again.
  return seen_.emplace(std::string(key), std::string(text)).second;
}
