// Transfer speed over the last few time units: five slots in a ring, one per unit of a second
// (mode 0) or a minute (mode 1). Times are milliseconds since 1970.
#pragma once

#include <cstdint>

#include "platform/logging/log.h"
#include "common/sliding_slots.h"

class AvgSpeedStat : public sliding_slots::Unit_Mode {
 public:
  static constexpr int slot_count = sliding_slots::count;

  explicit AvgSpeedStat(std::uint32_t unit_mode = 0);

  // Counts `bytes` in the unit that holds `now`; units passed since the last record are empty.
  void add_bytes(std::uint64_t bytes, std::int64_t now);

  // KiB per second over the last `units` units (at most 5) up to `now`; 0 when nothing was
  // recorded within them.
  std::uint32_t get_avg_speed(std::uint32_t units, std::int64_t now) const;

 private:
  KX_CLASS_LOGGER("AvgSpeedStat")

  struct Slot {
    std::uint64_t start = 0;        // ms of the slot's first record
    std::uint64_t last_update = 0;  // ms of its latest record
    std::uint64_t bytes = 0;
  };
  Slot slots_[slot_count];
  int current_ = 0;
};
