/*
 * Events add up in the slot of the current unit, and a query walks back from that slot through the
 * ring to sum the units its window covers.
 */
#include "common/recently_counter.h"

#include <algorithm>

RecentlyCounter::RecentlyCounter(std::uint32_t unit_mode) : Unit_Mode(unit_mode) {}

void RecentlyCounter::add(std::int32_t count, std::int64_t now) {
  // A negative time cast to unsigned would become a huge one, so it is dropped, as is zero.
  if (now <= 0) return;
  const auto t = static_cast<std::uint64_t>(now);
  const auto skipped = [](std::uint64_t) { return Slot{}; };
  if (sliding_slots::advance(slots_, current_, now, get_unit_ms(), skipped)) slots_[current_] = Slot{t, 0};
  Slot& cur = slots_[current_];
  cur.counter += count;
  // An event with an earlier time still counts but does not move the slot's time back.
  cur.last_update = std::max(cur.last_update, t);
}

std::uint32_t RecentlyCounter::sum_recent_counter(std::uint32_t units, std::int64_t now) const {
  const std::optional<sliding_slots::Window> w = sliding_slots::window(
      slots_[current_].last_update, units, now, get_unit_ms(), class_logger(), "sum_recent_counter");
  if (!w) return 0;
  std::uint32_t sum = 0;
  for (std::int64_t i = 0; i < w->slots; ++i) {
    int index = sliding_slots::older(current_, i);
    std::int32_t counter = slots_[index].counter;
    if (counter < 0) {
      KX_LOG_WARN(class_logger(), "sum_recent_counter(): counter=" << counter << " at index #" << index);
    }
    // Unsigned addition wraps, so a negative slot still subtracts: 5 and -2 give 3.
    sum += static_cast<std::uint32_t>(counter);
  }
  return sum;
}
