// The parameter streams of a worker request: the poster writes the request's parameters into a
// buffer of exactly their size with a protocol_cmd_ostream, the command worker reads them back
// with a protocol_cmd_istream. The buffer never leaves the process: host byte order.
// Forms: u8 (1 byte), u32 (4 bytes), string (u32 byte count, then the bytes, no terminator).
// A value that does not fit throws and copies nothing of itself.
#pragma once

#include <cstdint>
#include <stdexcept>
#include <string>

class protocol_cmd_exception : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// "buffer is insufficient to read!"
class protocol_cmd_exception_insufficient_read : public protocol_cmd_exception {
 public:
  using protocol_cmd_exception::protocol_cmd_exception;
};

// "buffer is insufficient to write!"
class protocol_cmd_exception_insufficient_write : public protocol_cmd_exception {
 public:
  using protocol_cmd_exception::protocol_cmd_exception;
};

class protocol_cmd_ostream {
 public:
  protocol_cmd_ostream(std::uint8_t* buffer, std::uint32_t size) : cursor_(buffer), remaining_(size) {}

  protocol_cmd_ostream& write_u8(std::uint8_t value);
  protocol_cmd_ostream& write_u32(std::uint32_t value);
  protocol_cmd_ostream& write_string(const std::string& text);

  std::uint32_t written() const { return written_; }
  std::uint32_t remaining() const { return remaining_; }

  // Bytes a string takes in the buffer.
  static std::uint32_t string_size(const std::string& text) { return 4 + static_cast<std::uint32_t>(text.size()); }

 private:
  void put(const void* bytes, std::uint32_t count);

  std::uint8_t* cursor_;
  std::uint32_t remaining_;
  std::uint32_t written_ = 0;
};

class protocol_cmd_istream {
 public:
  protocol_cmd_istream(const std::uint8_t* buffer, std::uint32_t size) : cursor_(buffer), remaining_(size) {}

  std::uint8_t read_u8();
  std::uint32_t read_u32();
  // A count larger than the bytes left throws std::runtime_error "string length [n] is greater
  // than buffer size[m]! it's illegal!" and leaves `text` as it was.
  void read_string(std::string& text);
  std::string read_string();

  std::uint32_t read_count() const { return read_; }
  std::uint32_t remaining() const { return remaining_; }

 private:
  void take(void* bytes, std::uint32_t count);

  const std::uint8_t* cursor_;
  std::uint32_t remaining_;
  std::uint32_t read_ = 0;
};
