// Unit width, ring arithmetic and the record and query steps shared by the five-slot sliding
// windows (AvgSpeedStat, RecentlyCounter). A slot type has at least `last_update` (ms of its
// latest record, 0 while empty).
#pragma once

#include "platform/logging/log.h"

#include <algorithm>
#include <cstdint>
#include <optional>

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

// Makes `current` the slot of the unit (width u ms) that holds `now`. True when that slot is
// new, and must be started by the caller: the window's first record, or a later unit, where
// every unit passed between gets the slot `skipped(unit start)`, at most a whole ring of them.
// False when the record joins the newest slot: same unit, or a clock that stepped back.
template <class Slot, class Skipped>
bool advance(Slot (&slots)[count], int& current, std::int64_t now, std::int64_t u, Skipped skipped) {
  const std::uint64_t last_update = slots[current].last_update;
  if (last_update == 0) return true;
  const std::int64_t passed = now / u - static_cast<std::int64_t>(last_update) / u;
  if (passed <= 0) return false;
  const std::int64_t steps = std::min<std::int64_t>(passed, count);
  for (std::int64_t k = steps - 1; k >= 1; --k) {
    current = (current + 1) % count;
    slots[current] = skipped(static_cast<std::uint64_t>((now / u - k) * u));
  }
  current = (current + 1) % count;
  return true;
}

// What a query over the last n units up to a moment reads: `slots` slots from the newest one
// back, after `idle_units` units that passed since the newest record with no slot of theirs.
struct Window {
  std::int64_t slots = 0;
  std::int64_t idle_units = 0;
};

// The window of a query over the last `units` units (at most a ring) up to `now`, for the newest
// record at `last_update`; none when that record lies after `now` or outside the window. Out-of-
// order unit indexes are logged as "<query>(): cur_time_index=..." and the query goes on.
inline std::optional<Window> window(std::uint64_t last_update, std::uint32_t units, std::int64_t now,
                                    std::int64_t u, log4cplus::Logger& logger, const char* query) {
  if (last_update == 0) return std::nullopt;
  const std::int64_t n = std::min<std::uint32_t>(units, count);
  const auto last_time = static_cast<std::int64_t>(last_update);
  if (now - last_time < 0 || now - last_time > n * u) return std::nullopt;
  const std::int64_t cur = now / u;
  const std::int64_t last = last_time / u;
  if (last > cur || cur - last > n) {
    KX_LOG_WARN(logger, query << "(): cur_time_index=" << cur << ", last_time_index=" << last);
  }
  if (cur <= last) return Window{n, 0};
  if (cur - last >= n) return std::nullopt;
  return Window{n - (cur - last), cur - last};
}

}  // namespace sliding_slots
