// Upload statistics of one seed file. Inside the publish service nothing counts into them: they
// are read, printed and cleared, and the two totals live on in the seed index record. So a
// record keeps room only for the totals until a counter of uploads in progress is written; the
// unwritten ones read as zero.
#pragma once

#include "common/avg_speed_stat.h"
#include "common/recently_counter.h"
#include "tessera/core/copied_ptr.h"
#include "tessera/core/time_helpers.h"

#include <cstdint>

struct SeedFileStat {
  // The counters of uploads in progress.
  struct Live {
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
  };

  std::uint64_t total_p2p40_uploaded = 0;
  std::uint64_t total_p2p50_uploaded = 0;

  // The live counters to write, given room on first use.
  Live& live() { return live_.made(); }
  // The live counters to read (no room is taken): zeroes when none was written.
  const Live& counters() const {
    static const Live none{};
    return live_ ? *live_ : none;
  }

  // Bytes uploaded since the counters were last read.
  std::uint64_t pending_uploads() const { return counters().uploaded_since_read[0] + counters().uploaded_since_read[1]; }
  // The same; `clear` starts them again.
  std::uint64_t uploaded_since_last_read(bool clear) {
    if (!live_) return 0;
    std::uint64_t sum = live_->uploaded_since_read[0] + live_->uploaded_since_read[1];
    if (clear) live_->uploaded_since_read[0] = live_->uploaded_since_read[1] = 0;
    return sum;
  }
  std::uint32_t current_connections() const {
    return counters().connection_counts.first + static_cast<std::uint32_t>(counters().connection_counts.third);
  }
  // Connections opened in the newest `units` minute slots (1: the last minute, 5: the last five).
  std::uint32_t recent_new_connections(std::uint32_t units, std::int64_t now = now_ms()) const {
    return live_ ? live_->new_connections.sum_recent_counter(units, now) : 0;
  }
  void clear_slot_counters() {
    if (!live_) return;
    for (std::uint32_t& c : live_->slot_counters) c = 0;
  }

 private:
  Copied_Ptr<Live> live_;
};
