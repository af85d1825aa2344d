// The block cache's counters of one statistics window (from one File_System::reset_stat to the
// next); the field names are the upload statistics columns they feed, in column order. A read
// of several blocks in one call counts as one read per block, as if each were read alone.
#pragma once

#include <cstdint>

namespace conveyor {

struct File_System_Stat {
  std::uint64_t req_bytes = 0;           // asked for by data requests, each cut at its block's end
  std::uint64_t load_bytes = 0;          // read from disk by completed reads
  std::uint64_t resp_bytes = 0;          // delivered to requesters
  std::uint32_t total_files = 0;         // entries of the file manager's resource list
  std::uint32_t total_active_files = 0;  // open files
  std::uint32_t new_read_files = 0;      // times a file went from no requester to one
  std::uint32_t current_read_files = 0;  // files read by at least one requester
  std::uint32_t max_read_files = 0;      // highest current_read_files in the window
  std::uint32_t current_ios = 0;         // reads in flight
  std::uint32_t max_ios = 0;             // highest current_ios in the window
  std::uint32_t total_ios = 0;           // reads started
  std::uint32_t load_blocks = 0;         // reads completed
  std::uint32_t discard_blocks = 0;      // blocks freed by eviction
};

}  // namespace conveyor
