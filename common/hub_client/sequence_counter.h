// The hub frame's sequence numbers: 1, 2, ... up to 0x7FFFFFF, then 0 again.
#pragma once

#include <cstdint>
#include <mutex>

class Sequence_Counter {
 public:
  // The largest number handed out; the one after it is 0 (seven F digits, not eight).
  static constexpr std::uint32_t max_sequence = 0x7FFFFFF;

  explicit Sequence_Counter(std::uint32_t start = 0) : value_(start) {}

  std::uint32_t next() {
    std::lock_guard<std::mutex> lock(mutex_);
    ++value_;
    if (value_ > max_sequence) value_ = 0;
    return value_;
  }

 private:
  std::mutex mutex_;
  std::uint32_t value_;
};
