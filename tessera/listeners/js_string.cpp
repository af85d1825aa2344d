/*
 * Copies text byte by byte into a new string and replaces the bytes that could end or break a
 * quoted JavaScript string by escape sequences.
 */
#include "tessera/listeners/js_string.h"

#include <cstdio>

std::string js_string_content(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, since a negative char would pass the c < 0x20 test below and turn UTF-8 bytes into
    // escapes.
    const auto c = static_cast<unsigned char>(text[i]);
    switch (c) {
      case '"': out += "\\\""; continue;
      case '\\': out += "\\\\"; continue;
      case '\n': out += "\\n"; continue;
      case '\r': out += "\\r"; continue;
      case '\t': out += "\\t"; continue;
      case '<': out += "\\x3C"; continue;
      default: break;
    }
    // U+2028 and U+2029 in UTF-8: E2 80 A8 and E2 80 A9.
    if (c == 0xE2 && i + 2 < text.size() && static_cast<unsigned char>(text[i + 1]) == 0x80 &&
        (static_cast<unsigned char>(text[i + 2]) == 0xA8 || static_cast<unsigned char>(text[i + 2]) == 0xA9)) {
      out += static_cast<unsigned char>(text[i + 2]) == 0xA8 ? "\\u2028" : "\\u2029";
      i += 2;
      continue;
    }
    if (c < 0x20 || c == 0x7F) {
      char escaped[8];
      // Byte 0x01 becomes the four characters \x01, well within the buffer.
      std::snprintf(escaped, sizeof escaped, "\\x%02X", c);
      out += escaped;
      continue;
    }
    out += static_cast<char>(c);
  }
  return out;
}
