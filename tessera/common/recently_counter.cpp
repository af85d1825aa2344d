/*
 * Counts events over the last few seconds or minutes in a ring of slots, one per unit of time. add
 * turns the ring forward to the unit of `now`, and sum_recent_counter adds up the newest slots
 * without changing them. Units begin at whole multiples of the unit width, so the current one is
 * usually partial. A newest slot with last_update 0 means that nothing was recorded yet.
 */
#include "tessera/common/recently_counter.h"

#include <algorithm>

RecentlyCounter::RecentlyCounter(std::uint32_t unit_mode) : Unit_Mode(unit_mode) {}

void RecentlyCounter::add(std::int32_t count, std::int64_t now) {
  if (now <= 0) return;
  const std::int64_t u = get_unit_ms();
  Slot& cur = slots_[current_];
  auto t = static_cast<std::uint64_t>(now);
  std::int64_t passed =
      cur.last_update == 0 ? 0 : now / u - static_cast<std::int64_t>(cur.last_update) / u;
  if (passed <= 0) {
    // Same unit (or a clock that stepped back): the events join the newest slot.
    cur.counter += count;
    cur.last_update = std::max(cur.last_update, t);
    return;
  }
  // After a gap of 3 units two slots are emptied and the third takes the count. Longer gaps are
  // capped, since one full turn already replaces the whole ring.
  std::int64_t steps = std::min<std::int64_t>(passed, slot_count);
  for (std::int64_t k = 1; k < steps; ++k) {
    current_ = (current_ + 1) % slot_count;
    slots_[current_] = Slot{};
  }
  current_ = (current_ + 1) % slot_count;
  slots_[current_] = Slot{t, count};
}

std::uint32_t RecentlyCounter::sum_recent_counter(std::uint32_t units, std::int64_t now) const {
  const Slot& newest = slots_[current_];
  if (newest.last_update == 0) return 0;
  std::int64_t n = std::min<std::uint32_t>(units, slot_count);
  const std::int64_t u = get_unit_ms();
  const auto last_time = static_cast<std::int64_t>(newest.last_update);
  if (now - last_time < 0 || now - last_time > n * u) return 0;
  std::int64_t cur = now / u;
  std::int64_t last = last_time / u;
  if (last > cur || cur - last > n) {
    KX_LOG_WARN(class_logger(),
                "sum_recent_counter(): cur_time_index=" << cur << ", last_time_index=" << last);
  }
  if (cur > last) {
    // Units since the latest record hold nothing.
    if (cur - last >= n) return 0;
    // With 3 units asked for and the latest record 1 unit back, only the 2 newest slots are added.
    n -= cur - last;
  }
  std::uint32_t sum = 0;
  for (std::int64_t i = 0; i < n; ++i) {
    int index = sliding_slots::older(current_, i);
    std::int32_t counter = slots_[index].counter;
    if (counter < 0) {
      KX_LOG_WARN(class_logger(), "sum_recent_counter(): counter=" << counter << " at index #" << index);
    }
    sum += static_cast<std::uint32_t>(counter);
  }
  return sum;
}
