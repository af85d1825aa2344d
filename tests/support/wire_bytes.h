// Building expected wire bytes by hand in tests: integers of either byte order, counted strings
// and concatenation.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

namespace kxtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const Bytes& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

// `value` in `width` bytes, lowest byte first.
inline Bytes le(std::uint64_t value, int width) {
  Bytes b;
  for (int i = 0; i < width; ++i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return b;
}

// `value` in `width` bytes, highest byte first.
inline Bytes be(std::uint64_t value, int width) {
  Bytes b;
  for (int i = width - 1; i >= 0; --i) b.push_back(static_cast<std::uint8_t>(value >> (8 * i)));
  return b;
}

inline Bytes text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// A u32 little-endian byte count and the bytes.
inline Bytes counted(const std::string& s) { return concat({le(s.size(), 4), text(s)}); }

// Upper-case hexadecimal of raw bytes, high nibble first (how identifiers are shown).
inline std::string hex(const std::uint8_t* bytes, std::size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 0x0F];
  }
  return out;
}

inline std::string hex(const std::string& bytes) {
  return hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

}  // namespace kxtest
