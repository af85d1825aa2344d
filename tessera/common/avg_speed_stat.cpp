#include "tessera/common/avg_speed_stat.h"

#include <algorithm>

AvgSpeedStat::AvgSpeedStat(std::uint32_t unit_mode) : Unit_Mode(unit_mode) {}

void AvgSpeedStat::add_bytes(std::uint64_t bytes, std::int64_t now) {
  if (now <= 0) return;
  const std::int64_t u = get_unit_ms();
  Slot& cur = slots_[current_];
  auto t = static_cast<std::uint64_t>(now);
  if (cur.last_update == 0) {
    cur = Slot{t, t, bytes};
    return;
  }
  std::int64_t passed = now / u - static_cast<std::int64_t>(cur.last_update) / u;
  if (passed <= 0) {
    // Same unit, or a clock that stepped back: the record joins the newest slot.
    cur.bytes += bytes;
    cur.last_update = std::max(cur.last_update, t);
    return;
  }
  // Units without records get empty slots that span their whole unit.
  std::int64_t steps = std::min<std::int64_t>(passed, slot_count);
  for (std::int64_t k = steps - 1; k >= 1; --k) {
    current_ = (current_ + 1) % slot_count;
    auto unit_start = static_cast<std::uint64_t>((now / u - k) * u);
    slots_[current_] = Slot{unit_start, unit_start, 0};
  }
  current_ = (current_ + 1) % slot_count;
  slots_[current_] = Slot{t, t, bytes};
}

std::uint32_t AvgSpeedStat::get_avg_speed(std::uint32_t units, std::int64_t now) const {
  const Slot& newest = slots_[current_];
  if (newest.last_update == 0) return 0;
  std::int64_t n = std::min<std::uint32_t>(units, slot_count);
  const std::int64_t u = get_unit_ms();
  const auto last_time = static_cast<std::int64_t>(newest.last_update);
  if (now - last_time < 0 || now - last_time > n * u) return 0;
  std::int64_t cur = now / u;
  std::int64_t last = last_time / u;
  if (last > cur || cur - last > n) {
    KX_LOG_WARN(class_logger(), "get_avg_speed(): cur_time_index=" << cur << ", last_time_index=" << last);
  }
  std::uint64_t bytes = 0;
  std::uint64_t elapsed = 0;
  if (cur > last) {
    if (cur - last >= n) return 0;
    elapsed = static_cast<std::uint64_t>((cur - last) * u);
    n -= cur - last;
  }
  const auto uu = static_cast<std::uint64_t>(u);
  for (std::int64_t i = 0; i < n; ++i) {
    const Slot& s = slots_[sliding_slots::older(current_, i)];
    bytes += s.bytes;
    if (i == n - 1) {
      // The oldest slot counts from its first record to the end of its unit.
      elapsed += (s.start / uu + 1) * uu - s.start;
    } else if (i == 0 && cur == last) {
      // The newest slot, still in its unit, counts up to its latest record.
      elapsed += s.last_update % uu;
    } else {
      elapsed += uu;
    }
  }
  if (elapsed == 0) return 0;
  return static_cast<std::uint32_t>(bytes * 1000 / (elapsed * 1024));
}
