// Upload statistics of one seed file. Inside the publish service nothing counts into them: they
// are read, printed and cleared, and the two totals live on in the seed index record.
#pragma once

#include "common/avg_speed_stat.h"
#include "common/recently_counter.h"
#include "tessera/core/time_helpers.h"

#include <cstdint>

struct SeedFileStat {
  std::uint64_t total_p2p40_uploaded = 0;
  std::uint64_t total_p2p50_uploaded = 0;
  std::uint64_t uploaded_since_read[2] = {0, 0};
  std::uint32_t slot_counters[5] = {0, 0, 0, 0, 0};  // cleared by the download-count query
  AvgSpeedStat upload_speed{0};                       // 1000 ms slots
  // The current connection count is `first` plus the low 32 bits of `third`.
  struct {
    std::uint32_t first = 0;
    std::uint32_t second = 0;
    std::uint64_t third = 0;
  } connection_counts;
  RecentlyCounter new_connections{1};  // 60000 ms slots

  // Bytes uploaded since the counters were last read; `clear` starts them again.
  std::uint64_t uploaded_since_last_read(bool clear) {
    std::uint64_t sum = uploaded_since_read[0] + uploaded_since_read[1];
    if (clear) uploaded_since_read[0] = uploaded_since_read[1] = 0;
    return sum;
  }
  std::uint32_t current_connections() const {
    return connection_counts.first + static_cast<std::uint32_t>(connection_counts.third);
  }
  // Connections opened in the newest `units` minute slots (1: the last minute, 5: the last five).
  std::uint32_t recent_new_connections(std::uint32_t units, std::int64_t now = now_ms()) const {
    return new_connections.sum_recent_counter(units, now);
  }
  void clear_slot_counters() {
    for (std::uint32_t& c : slot_counters) c = 0;
  }
};
