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

// The unit mode of a window: 0 seconds, 1 minutes; setting any other mode stores 0.
class Unit_Mode {
 public:
  explicit Unit_Mode(std::uint32_t mode) { set_unit_mode(mode); }
  void set_unit_mode(std::uint32_t mode) { mode_ = checked_mode(mode); }
  std::uint32_t get_unit_ms() const { return unit_ms(mode_); }

 private:
  std::uint32_t mode_ = 0;
};

}  // namespace sliding_slots
