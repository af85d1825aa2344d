/*
 * Converts numbers, raw bytes and local times to text, and hexadecimal text back to bytes. The
 * identifier functions build on the byte-wise ones with a fixed length of 20, and both time stamps
 * share one formatter.
 */
#include "conveyor/utils/utils.h"


namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";
constexpr std::size_t cid_size = 20;

int nibble(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

std::string local_text(std::time_t time, const char* format) {
  std::tm parts{};
  ::localtime_r(&time, &parts);
  // Six or eight characters fit easily; strftime returns 0 for a text that does not fit, which
  // would give an empty string.
  char text[32];
  std::size_t length = std::strftime(text, sizeof text, format, &parts);
  return std::string(text, length);
}

}  // namespace

std::string to_decimal(std::uint8_t value) { return std::to_string(value); }
std::string to_decimal(std::uint32_t value) { return std::to_string(value); }
std::string to_decimal(std::uint64_t value) { return std::to_string(value); }

// For 0xA7 the shift gives 10, "A", and the mask gives 7, "7".
std::string byte_to_hex(std::uint8_t byte) { return {hex_digits[byte >> 4], hex_digits[byte & 0x0F]}; }

std::string bytes_to_hex(const void* bytes, std::size_t count) {
  const auto* p = static_cast<const std::uint8_t*>(bytes);
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) text += byte_to_hex(p[i]);
  return text;
}

// Reads exactly 20 bytes from the pointer, so the caller must supply that many.
std::string cid_to_hex(const void* cid) { return bytes_to_hex(cid, cid_size); }

std::string printable_cid(const std::string& id) { return id.size() == cid_size ? cid_to_hex(id.data()) : id; }

std::string hex_to_cid(const std::string& text) {
  if (text.size() != cid_size * 2) return {};
  std::string cid(cid_size, '\0');
  // Characters 2i and 2i+1 make byte i: "3F" becomes 3 << 4 | 15, which is 63.
  for (std::size_t i = 0; i < cid_size; ++i)
    cid[i] = static_cast<char>(nibble(text[2 * i]) << 4 | nibble(text[2 * i + 1]));
  return cid;
}

std::string time_stamp_hms(std::time_t time) { return local_text(time, "%H%M%S"); }

std::string date_stamp_ymd(std::time_t time) { return local_text(time, "%Y%m%d"); }
