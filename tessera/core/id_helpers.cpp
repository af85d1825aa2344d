/*
 * Turns numbers, sizes and raw identifier bytes into text and hexadecimal text back into bytes.
 * The hex writers build on byte_to_hex. Of the two readers, hex40_to_id takes its input unchecked,
 * while hex_to_bytes checks the length, the room and the characters and reports failure.
 */
#include "tessera/core/id_helpers.h"


namespace {

constexpr char hex_digits[] = "0123456789ABCDEF";

}  // namespace

std::string int_to_string(std::int32_t value) { return std::to_string(value); }

std::string ulong_to_string(std::uint32_t value) { return std::to_string(value); }

std::string u64_to_string(std::uint64_t value) { return std::to_string(value); }

// The unit changes at 100 times its size, and the division drops the remainder: 104857599 gives
// "102399K", one byte more gives "100M".
std::string size_to_text(std::uint64_t size) {
  if (size < 102400ULL) return std::to_string(size);
  if (size < 104857600ULL) return std::to_string(size / 1024) + "K";
  if (size < 107374182400ULL) return std::to_string(size / 1048576) + "M";
  return std::to_string(size / 1073741824ULL) + "G";
}

// Writes exactly two characters and no terminator: 0x3C gives '3' and 'C'.
bool byte_to_hex(std::uint8_t byte, char* out) {
  if (out == nullptr) return false;
  out[0] = hex_digits[byte >> 4];
  out[1] = hex_digits[byte & 0x0F];
  return true;
}

int hex_digit_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return 0;
}

int digit36_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'Z') return c - 'A' + 10;
  if (c >= 'a' && c <= 'z') return c - 'a' + 10;
  return -1;
}

// The caller must supply 40 readable characters. The pair "7F" becomes 7 * 16 + 15 = 127.
void hex40_to_id(const char* hex, std::uint8_t out[id_size]) {
  for (std::size_t i = 0; i < id_size; ++i) {
    out[i] = static_cast<std::uint8_t>(hex_digit_value(hex[2 * i]) * 16 +
                                       hex_digit_value(hex[2 * i + 1]));
  }
}

std::string id_to_hex40(const std::uint8_t id[id_size]) { return bytes_to_hex(id, id_size); }

std::string bytes_to_hex(const void* data, long length) {
  if (data == nullptr || length <= 0) return {};
  auto* bytes = static_cast<const std::uint8_t*>(data);
  std::string text(static_cast<std::size_t>(length) * 2, '0');
  for (long i = 0; i < length; ++i) byte_to_hex(bytes[i], &text[static_cast<std::size_t>(i) * 2]);
  return text;
}

// The length alone decides whether the string is converted, not its content.
std::string cid_to_hex(const std::string& id) {
  if (id.size() != id_size) return id;
  return bytes_to_hex(id.data(), static_cast<long>(id.size()));
}

bool hex_to_bytes(const std::string& hex, std::uint8_t* out, std::size_t* length) {
  if (length == nullptr) return false;
  std::size_t room = *length;
  *length = 0;
  // The room is checked before the first write. An empty text passes with a non-null output and
  // yields 0 bytes.
  if (out == nullptr || hex.size() % 2 != 0 || room < hex.size() / 2) return false;
  for (std::size_t i = 0; i < hex.size(); i += 2) {
    int high = digit36_value(hex[i]);
    int low = digit36_value(hex[i + 1]);
    // Bytes of the earlier pairs are already in `out` here, though the length stays 0.
    if (high < 0 || low < 0) return false;
    // Letters beyond 'f' are accepted and their value truncated to 8 bits.
    out[i / 2] = static_cast<std::uint8_t>((high << 4) | low);
  }
  *length = hex.size() / 2;
  return true;
}
