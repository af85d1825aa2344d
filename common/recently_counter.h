// Sum of events over the last few time units: five slots in a ring, one per unit of a second
// (mode 0) or a minute (mode 1). Times are milliseconds since 1970.
#pragma once

#include <cstdint>

#include "platform/logging/log.h"
#include "common/sliding_slots.h"

class RecentlyCounter : public sliding_slots::Unit_Mode {
 public:
  static constexpr int slot_count = sliding_slots::count;

  explicit RecentlyCounter(std::uint32_t unit_mode = 0);

  // Counts `count` events in the unit that holds `now`; units passed since are empty.
  void add(std::int32_t count, std::int64_t now);

  // Sum over the last `units` units (at most 5) up to `now`; 0 when nothing was counted in them.
  std::uint32_t sum_recent_counter(std::uint32_t units, std::int64_t now) const;

 private:
  KX_CLASS_LOGGER("RecentlyCounter")

  struct Slot {
    std::uint64_t last_update = 0;  // ms
    std::int32_t counter = 0;
  };
  Slot slots_[slot_count];
  int current_ = 0;
};
