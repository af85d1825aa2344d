// Text output that is safe inside a signal handler: a fixed buffer, no allocation, no locale, no
// locks. With a file descriptor the buffer is written out whenever it fills; without one, text
// beyond the buffer is dropped and the buffer stays NUL-terminated.
#pragma once

#include <cstddef>
#include <cstdint>

namespace crashmail {

class Safe_Writer {
 public:
  Safe_Writer(char* buffer, std::size_t capacity, int fd = -1);
  ~Safe_Writer();
  Safe_Writer(const Safe_Writer&) = delete;
  Safe_Writer& operator=(const Safe_Writer&) = delete;

  Safe_Writer& str(const char* text);
  Safe_Writer& str(const char* text, std::size_t length);
  Safe_Writer& chr(char c);
  Safe_Writer& dec(long long value);
  // Zero-padded to at least `width` digits.
  Safe_Writer& udec(unsigned long long value, int width = 0);
  Safe_Writer& hex(unsigned long long value, int width = 0);
  Safe_Writer& crlf() { return str("\r\n", 2); }

  // Writes what the buffer holds to the file; false once any write failed.
  bool flush();
  const char* data() const { return buffer_; }
  std::size_t size() const { return used_; }
  bool ok() const { return ok_; }

 private:
  char* buffer_;
  std::size_t capacity_;
  std::size_t used_ = 0;
  int fd_;
  bool ok_ = true;
};

// Length of a NUL-terminated text (strlen is not on the async-signal-safe list).
std::size_t safe_length(const char* text);
// Copies at most capacity - 1 bytes and terminates; never cuts a UTF-8 sequence in two.
void safe_copy(char* target, std::size_t capacity, const char* source);

// The broken-down form of a time given as seconds since 1970 (already shifted to local time).
struct Civil_Time {
  int year, month, day, hour, minute, second;
};
Civil_Time civil_time(long long seconds);
// "YYYY-MM-DD hh:mm:ss".
void write_civil_time(Safe_Writer& out, const Civil_Time& t);

}  // namespace crashmail
