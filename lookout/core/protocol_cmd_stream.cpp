/*
 * Copies values between typed calls and a raw byte buffer that the streams do not own. Writes go
 * through put() and fixed-size reads through take(); both check the space first and then move the
 * cursor and counts together, so bytes done plus bytes remaining equal the starting size. No type
 * tags are stored, so reads must follow the order of the writes.
 */
#include "lookout/core/protocol_cmd_stream.h"

#include <cstring>

void protocol_cmd_ostream::put(const void* bytes, std::uint32_t count) {
  // Compares the count with what remains: cursor + count could wrap past the buffer.
  if (count > remaining_) throw protocol_cmd_exception_insufficient_write("buffer is insufficient to write!");
  // An empty ParamBuffer gives a null cursor, which memcpy must not receive even for zero bytes.
  if (count > 0) std::memcpy(cursor_, bytes, count);
  cursor_ += count;
  remaining_ -= count;
  written_ += count;
}

protocol_cmd_ostream& protocol_cmd_ostream::write_u8(std::uint8_t value) {
  put(&value, 1);
  return *this;
}

protocol_cmd_ostream& protocol_cmd_ostream::write_u32(std::uint32_t value) {
  put(&value, 4);
  return *this;
}

protocol_cmd_ostream& protocol_cmd_ostream::write_string(const std::string& text) {
  if (text.size() > 0xFFFFFFFFu) throw protocol_cmd_exception_insufficient_write("buffer is insufficient to write!");
  // For "abc" the count 3 takes four bytes and the text three: 7, as string_size() gives.
  write_u32(static_cast<std::uint32_t>(text.size()));
  put(text.data(), static_cast<std::uint32_t>(text.size()));
  return *this;
}

void protocol_cmd_istream::take(void* bytes, std::uint32_t count) {
  if (count > remaining_) throw protocol_cmd_exception_insufficient_read("buffer is insufficient to read!");
  if (count > 0) std::memcpy(bytes, cursor_, count);
  cursor_ += count;
  remaining_ -= count;
  read_ += count;
}

std::uint8_t protocol_cmd_istream::read_u8() {
  std::uint8_t value = 0;
  take(&value, 1);
  return value;
}

std::uint32_t protocol_cmd_istream::read_u32() {
  std::uint32_t value = 0;
  take(&value, 4);
  return value;
}

void protocol_cmd_istream::read_string(std::string& text) {
  const std::uint32_t count = read_u32();
  // Checked before assign() so that a bad count allocates nothing; with 6 bytes left, a count of 9
  // throws.
  if (count > remaining_) {
    throw std::runtime_error("string length [" + std::to_string(count) + "] is greater than buffer size[" +
                             std::to_string(remaining_) + "]! it's illegal!");
  }
  text.assign(reinterpret_cast<const char*>(cursor_), count);
  cursor_ += count;
  remaining_ -= count;
  read_ += count;
}

std::string protocol_cmd_istream::read_string() {
  std::string text;
  read_string(text);
  return text;
}
