// Unit width and ring arithmetic shared by the five-slot sliding windows (AvgSpeedStat,
// RecentlyCounter).
#pragma once

#include <cstdint>

namespace sliding_slots {

constexpr int count = 5;

// Mode 1 is minutes; mode 0, and every other value, is seconds.
constexpr std::uint32_t checked_mode(std::uint32_t mode) { return mode == 1 ? 1 : 0; }
constexpr std::uint32_t unit_ms(std::uint32_t mode) { return mode == 1 ? 60000 : 1000; }

// The slot `back` steps older than `current`.
constexpr int older(int current, std::int64_t back) {
  return static_cast<int>(((current - back) % count + count) % count);
}

}  // namespace sliding_slots
