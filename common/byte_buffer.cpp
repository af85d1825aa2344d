/*
 * Moves integers, strings and raw blocks between callers and a caller-owned buffer through one
 * shared cursor. Fixed-width calls funnel into write_integer and read_integer, while strings and
 * blocks are copied with memcpy. Each path checks the room left before it touches memory and moves
 * the cursor only after that. Refusals go through refuse, whose flag is not cleared here, so one
 * check after a run of calls covers them all.
 */
#include "common/byte_buffer.h"

#include <cstring>

// Null data forces capacity_ to 0, so the ordinary bounds checks also keep a null pointer from
// being dereferenced.
Byte_Buffer::Byte_Buffer(void* data, std::int32_t capacity, bool swap)
    : data_(static_cast<std::uint8_t*>(data)),
      capacity_(data == nullptr || capacity < 0 ? 0 : capacity),
      swap_(swap),
      writable_(true) {}

Byte_Buffer::Byte_Buffer(const void* data, std::int32_t capacity, bool swap)
    : Byte_Buffer(const_cast<void*>(data), capacity, swap) {
  // Cleared after delegation, which set it to true. The write paths test it, so the const_cast
  // never leads to a store into const memory.
  writable_ = false;
}

bool Byte_Buffer::refuse() {
  failed_ = true;
  return false;
}

void Byte_Buffer::advance(std::int32_t n) {
  position_ += n;
  if (position_ > high_water_) high_water_ = position_;
}

// Little-endian is the plain order; `swap` reverses it. Built byte by byte, so neither the host's
// order nor the buffer's alignment matters.
bool Byte_Buffer::write_integer(std::uint64_t value, int width) {
  if (!writable_ || remaining() < width) return refuse();
  std::uint8_t* out = data_ + position_;
  for (int i = 0; i < width; ++i) {
    // Byte i counts from the least significant: 0x1234 at width 2 is stored as 34 12, or as 12 34
    // with swap_.
    int at = swap_ ? width - 1 - i : i;
    out[at] = static_cast<std::uint8_t>(value >> (8 * i));
  }
  advance(width);
  return true;
}

bool Byte_Buffer::read_integer(std::uint64_t& value, int width) {
  // Zeroed before the room check, so read_fixed returns 0 after a refusal.
  value = 0;
  if (remaining() < width) return refuse();
  const std::uint8_t* in = data_ + position_;
  for (int i = 0; i < width; ++i) {
    int at = swap_ ? width - 1 - i : i;
    // Widened before the shift, since a promoted int cannot be shifted by 32 or more.
    value |= static_cast<std::uint64_t>(in[at]) << (8 * i);
  }
  advance(width);
  return true;
}

bool Byte_Buffer::write_u8(std::uint8_t value) { return write_integer(value, 1); }
bool Byte_Buffer::write_u16(std::uint16_t value) { return write_integer(value, 2); }
bool Byte_Buffer::write_u32(std::uint32_t value) { return write_integer(value, 4); }
bool Byte_Buffer::write_u64(std::uint64_t value) { return write_integer(value, 8); }

bool Byte_Buffer::write_string(std::string_view text) {
  // Checked as a whole first, so a string that does not fit leaves not even its count behind.
  if (!writable_ || static_cast<std::uint64_t>(text.size()) + 4 > static_cast<std::uint64_t>(remaining())) {
    return refuse();
  }
  // Cannot fail after the check above; it leaves position_ where the text starts.
  write_u32(static_cast<std::uint32_t>(text.size()));
  if (!text.empty()) std::memcpy(data_ + position_, text.data(), text.size());
  advance(static_cast<std::int32_t>(text.size()));
  return true;
}

bool Byte_Buffer::write_string(const char* text, std::int32_t length) {
  if (text == nullptr) {
    if (length > 0) return refuse();
    return write_string(std::string_view());
  }
  if (length < -1) return refuse();
  return write_string(length == -1 ? std::string_view(text) : std::string_view(text, length));
}

bool Byte_Buffer::write_bytes(const void* source, std::int32_t n) {
  if (!writable_ || n < 0 || n > remaining() || (source == nullptr && n > 0)) return refuse();
  if (n > 0) std::memcpy(data_ + position_, source, n);
  advance(n);
  return true;
}

template <typename T>
T Byte_Buffer::read_fixed() {
  std::uint64_t v;
  read_integer(v, sizeof(T));
  return static_cast<T>(v);
}

std::uint8_t Byte_Buffer::read_u8() { return read_fixed<std::uint8_t>(); }
std::uint16_t Byte_Buffer::read_u16() { return read_fixed<std::uint16_t>(); }
std::uint32_t Byte_Buffer::read_u32() { return read_fixed<std::uint32_t>(); }
std::uint64_t Byte_Buffer::read_u64() { return read_fixed<std::uint64_t>(); }

bool Byte_Buffer::read_bytes(void* destination, std::int32_t n) {
  if (n < 0 || n > remaining() || (destination == nullptr && n > 0)) return refuse();
  if (n > 0) std::memcpy(destination, data_ + position_, n);
  advance(n);
  return true;
}

std::string Byte_Buffer::read_string() {
  std::uint64_t count;
  if (!read_integer(count, 4)) return {};
  // A count with its top bit set turns negative here and is refused below.
  auto n = static_cast<std::int32_t>(static_cast<std::uint32_t>(count));
  if (n == 0) return {};
  if (n < 0 || n > remaining()) {
    refuse();
    return {};
  }
  std::string text(reinterpret_cast<const char*>(data_ + position_), n);
  advance(n);
  return text;
}

bool Byte_Buffer::skip(std::int32_t n) {
  // Summed in 64 bits so that a large n cannot overflow. With capacity 10 and position 4, skip(5)
  // lands on 9 and succeeds, while skip(6) is refused.
  std::int64_t target = static_cast<std::int64_t>(position_) + n;
  // The last reachable place is capacity - 1: landing on the end itself is refused.
  if (target < 0 || target >= capacity_) return refuse();
  position_ = static_cast<std::int32_t>(target);
  // A backward skip leaves the high-water mark where it was.
  if (position_ > high_water_) high_water_ = position_;
  return true;
}
