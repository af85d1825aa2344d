/*
 * Formats text and numbers into a caller's buffer with plain loops and write(), so that it works
 * in a signal handler. All output passes through the single-character method, which decides
 * whether a full buffer is flushed or the character dropped. The writer owns neither buffer nor
 * descriptor, and both must outlive it because its destructor flushes. Helpers copy bounded text
 * and turn seconds into a calendar date without the C library's time functions.
 */
#include "crashmail/safe_writer.h"

#include <unistd.h>

#include <cerrno>

namespace crashmail {

Safe_Writer::Safe_Writer(char* buffer, std::size_t capacity, int fd) : buffer_(buffer), capacity_(capacity), fd_(fd) {
  if (capacity_ > 0) buffer_[0] = '\0';
}

Safe_Writer::~Safe_Writer() {
  if (fd_ >= 0) flush();
}

Safe_Writer& Safe_Writer::str(const char* text) { return text == nullptr ? *this : str(text, safe_length(text)); }

Safe_Writer& Safe_Writer::str(const char* text, std::size_t length) {
  for (std::size_t i = 0; i < length; ++i) chr(text[i]);
  return *this;
}

Safe_Writer& Safe_Writer::chr(char c) {
  if (capacity_ == 0) return *this;
  // Without a file one byte stays free for the terminating NUL.
  if (used_ + 1 >= capacity_) {
    if (fd_ < 0) return *this;
    flush();
  }
  buffer_[used_++] = c;
  if (fd_ < 0) buffer_[used_] = '\0';
  return *this;
}

Safe_Writer& Safe_Writer::dec(long long value) {
  if (value < 0) {
    chr('-');
    // Negating in unsigned arithmetic also handles the smallest long long, whose positive value
    // does not fit the signed type.
    return udec(0ULL - static_cast<unsigned long long>(value));
  }
  return udec(static_cast<unsigned long long>(value));
}

// Digits are produced from the lowest up and written in reverse; do-while makes 0 print as "0".
// The padding goes straight to the output, so a large width cannot overrun the array: 7 with width
// 2 gives "07".
Safe_Writer& Safe_Writer::udec(unsigned long long value, int width) {
  char digits[24];
  int n = 0;
  do {
    digits[n++] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0);
  for (int i = n; i < width; ++i) chr('0');
  while (n > 0) chr(digits[--n]);
  return *this;
}

Safe_Writer& Safe_Writer::hex(unsigned long long value, int width) {
  static const char k_digits[] = "0123456789ABCDEF";
  char digits[20];
  int n = 0;
  do {
    digits[n++] = k_digits[value & 0xF];
    value >>= 4;
  } while (value != 0);
  for (int i = n; i < width; ++i) chr('0');
  while (n > 0) chr(digits[--n]);
  return *this;
}

// Without a descriptor the text stays in the buffer. With one, the buffer is emptied even after a
// failed write, so that later output has room; the unwritten bytes are lost and ok_ stays false.
bool Safe_Writer::flush() {
  if (fd_ < 0) return ok_;
  std::size_t done = 0;
  while (done < used_) {
    ssize_t n = ::write(fd_, buffer_ + done, used_ - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok_ = false;
      break;
    }
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
  return ok_;
}

std::size_t safe_length(const char* text) {
  std::size_t n = 0;
  while (text[n] != '\0') ++n;
  return n;
}

// A null source gives an empty text. For the bytes 61 C3 A9 and capacity 3, n starts at 2; A9 is a
// continuation byte, so n drops to 1 and the result is "a".
void safe_copy(char* target, std::size_t capacity, const char* source) {
  if (capacity == 0) return;
  std::size_t n = 0;
  if (source != nullptr) {
    while (source[n] != '\0' && n + 1 < capacity) ++n;
    // A cut inside a multi-byte sequence drops the sequence's leading bytes that made it in.
    if (source[n] != '\0') {
      while (n > 0 && (static_cast<unsigned char>(source[n]) & 0xC0) == 0x80) --n;
    }
    for (std::size_t i = 0; i < n; ++i) target[i] = source[i];
  }
  target[n] = '\0';
}

Civil_Time civil_time(long long seconds) {
  long long days = seconds / 86400;
  long long rest = seconds % 86400;
  // Division truncates toward zero, so -1 second first gives day 0 and rest -1; the correction
  // makes it day -1 and rest 86399, that is 23:59:59.
  if (rest < 0) {
    rest += 86400;
    --days;
  }
  // Days since 1970-01-01 to year, month, day in the proleptic Gregorian calendar.
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const long long doe = days - era * 146097;
  const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  // Years are counted from March here, which puts the leap day at the end. Day 0 of such a year
  // gives mp 0, hence month 3 and day 1; January and February (mp 10 and 11) belong to the next
  // calendar year.
  const long long mp = (5 * doy + 2) / 153;
  const long long d = doy - (153 * mp + 2) / 5 + 1;
  const long long m = mp < 10 ? mp + 3 : mp - 9;
  const long long y = yoe + era * 400 + (m <= 2 ? 1 : 0);
  return {static_cast<int>(y), static_cast<int>(m), static_cast<int>(d), static_cast<int>(rest / 3600),
          static_cast<int>(rest % 3600 / 60), static_cast<int>(rest % 60)};
}

void write_civil_time(Safe_Writer& out, const Civil_Time& t) {
  out.udec(static_cast<unsigned>(t.year)).chr('-').udec(static_cast<unsigned>(t.month), 2).chr('-');
  out.udec(static_cast<unsigned>(t.day), 2).chr(' ').udec(static_cast<unsigned>(t.hour), 2).chr(':');
  out.udec(static_cast<unsigned>(t.minute), 2).chr(':').udec(static_cast<unsigned>(t.second), 2);
}

}  // namespace crashmail
