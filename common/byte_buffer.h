// Byte_Buffer: bounds-checked reader and writer of the system's packed wire formats over a
// buffer the caller owns.
//
// Integers of 2, 4 and 8 bytes are little-endian, or big-endian when `swap` is set; strings are
// a u32 byte count (obeying `swap`) followed by the bytes, no NUL. Nothing ever reads or writes
// outside [data, data + capacity). A refused operation changes neither the position nor the
// high-water length (except `read_string`, which stays past a refused count) and makes
// `failed()` true for the rest of the buffer's life, so a decoder can read a whole message and
// check once whether the frame was long enough.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Byte_Buffer {
 public:
  // A buffer to write into (and read from). A null `data` or negative capacity holds 0 bytes.
  Byte_Buffer(void* data, std::int32_t capacity, bool swap = false);
  // A read-only buffer: every write fails.
  Byte_Buffer(const void* data, std::int32_t capacity, bool swap = false);

  std::int32_t remaining() const { return capacity_ - position_; }
  // The offset of the next byte; encoders report it as the encoded length.
  std::int32_t position() const { return position_; }
  std::int32_t capacity() const { return capacity_; }
  // The greatest position reached so far.
  std::int32_t high_water() const { return high_water_; }
  bool swap() const { return swap_; }
  // True once any read, write or skip was refused.
  bool failed() const { return failed_; }

  bool write_u8(std::uint8_t value);
  bool write_u16(std::uint16_t value);
  bool write_u32(std::uint32_t value);
  bool write_u64(std::uint64_t value);
  bool write_string(std::string_view text);
  // length -1: the NUL-terminated text at `text` (0 bytes for a null pointer).
  bool write_string(const char* text, std::int32_t length = -1);
  bool write_bytes(const void* source, std::int32_t n);

  // A fixed-width read with fewer bytes left than its width returns 0 and moves nothing.
  std::uint8_t read_u8();
  std::uint16_t read_u16();
  std::uint32_t read_u32();
  std::uint64_t read_u64();
  // Copies n bytes unchanged; false, reading nothing, when n < 0 or n > remaining().
  bool read_bytes(void* destination, std::int32_t n);
  // A count above remaining() (or with its top bit set) gives "" and leaves the position just
  // past the count; a count of 0 gives "" legitimately.
  std::string read_string();
  // Moves by n (may be negative); the new position must lie in [0, capacity - 1].
  bool skip(std::int32_t n);

 private:
  bool write_integer(std::uint64_t value, int width);
  bool read_integer(std::uint64_t& value, int width);
  template <typename T>
  T read_fixed();
  void advance(std::int32_t n);
  bool refuse();

  std::uint8_t* data_;
  std::int32_t capacity_;
  std::int32_t position_ = 0;
  bool swap_;
  bool writable_;
  bool failed_ = false;
  std::int32_t high_water_ = 0;
};
