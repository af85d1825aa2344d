#include "common/avg_speed_stat.h"

#include <algorithm>

AvgSpeedStat::AvgSpeedStat(std::uint32_t unit_mode) : Unit_Mode(unit_mode) {}

void AvgSpeedStat::add_bytes(std::uint64_t bytes, std::int64_t now) {
  if (now <= 0) return;
  const auto t = static_cast<std::uint64_t>(now);
  // Units without records get empty slots that span their whole unit.
  const auto skipped = [](std::uint64_t unit_start) { return Slot{unit_start, unit_start, 0}; };
  if (sliding_slots::advance(slots_, current_, now, get_unit_ms(), skipped)) slots_[current_] = Slot{t, t, 0};
  Slot& cur = slots_[current_];
  cur.bytes += bytes;
  cur.last_update = std::max(cur.last_update, t);
}

std::uint32_t AvgSpeedStat::get_avg_speed(std::uint32_t units, std::int64_t now) const {
  const auto u = static_cast<std::uint64_t>(get_unit_ms());
  const std::optional<sliding_slots::Window> w =
      sliding_slots::window(slots_[current_].last_update, units, now, get_unit_ms(), class_logger(), "get_avg_speed");
  if (!w) return 0;
  std::uint64_t bytes = 0;
  std::uint64_t elapsed = static_cast<std::uint64_t>(w->idle_units) * u;
  for (std::int64_t i = 0; i < w->slots; ++i) {
    const Slot& s = slots_[sliding_slots::older(current_, i)];
    bytes += s.bytes;
    if (i == w->slots - 1) {
      // The oldest slot counts from its first record to the end of its unit.
      elapsed += (s.start / u + 1) * u - s.start;
    } else if (i == 0 && w->idle_units == 0) {
      // The newest slot, still in its unit, counts up to its latest record.
      elapsed += s.last_update % u;
    } else {
      elapsed += u;
    }
  }
  if (elapsed == 0) return 0;
  return static_cast<std::uint32_t>(bytes * 1000 / (elapsed * 1024));
}
