// Hand-made wire bytes for the rc tests: each integer is written in the order the frame gives
// it, independently of the codec under test.
#pragma once

#include <cstdint>
#include <string>

namespace wire {

inline void be(std::string& out, std::uint64_t value, int width) {
  for (int i = width - 1; i >= 0; --i) out.push_back(static_cast<char>(value >> (8 * i)));
}
inline void le(std::string& out, std::uint64_t value, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<char>(value >> (8 * i)));
}
inline std::uint64_t read_be(const std::string& in, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = 0; i < width; ++i) v = (v << 8) | static_cast<std::uint8_t>(in.at(at + i));
  return v;
}
inline std::uint64_t read_le(const std::string& in, std::size_t at, int width) {
  std::uint64_t v = 0;
  for (int i = width - 1; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(in.at(at + i));
  return v;
}

// A 16-byte rc header, all four words big-endian.
inline std::string rc_header_be(std::uint32_t body_length, std::uint32_t version = 10,
                                std::uint32_t magic = 0x4B78D2E5, std::uint32_t time = 1700000000) {
  std::string h;
  be(h, version, 4);
  be(h, magic, 4);
  be(h, time, 4);
  be(h, body_length, 4);
  return h;
}

// The report server's answer: big-endian header, little-endian type and result.
inline std::string report_answer(std::uint32_t result, std::uint32_t body_length = 6, std::uint16_t type = 102) {
  std::string f = rc_header_be(body_length);
  le(f, type, 2);
  le(f, result, 4);
  return f;
}

inline std::string id_of(char fill) { return std::string(20, fill); }

}  // namespace wire
