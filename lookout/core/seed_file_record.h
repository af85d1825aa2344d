// SeedFileRecord: the console's picture of one media file, as the windows show it. Windows get
// copies of these from the seed-file manager, never references into its map.
#pragma once

#include <cstdint>
#include <string>

struct SeedFileRecord {
  static constexpr std::uint64_t k_unknown_size = ~std::uint64_t{0};

  std::string path;  // full path; the record's key
  std::uint64_t size = 0;  // bytes; k_unknown_size when the file was not found on disk
  std::uint32_t bitrate = 0;  // bits per second; 0 until known
  std::uint32_t state = 0;    // publish state, see seed_state_text
  std::uint64_t last_modify_time = 0;  // seconds since 1970 of the publish service's last record write
  std::string quma_url;  // play URL
  std::string buf_adv;
  std::string pause_adv;
  std::string running_adv;
  std::string text_adv;
};

// The display text of a publish state: 0 not published, 1 being published, 2 published,
// 3 publishing cancelled; empty for any other value.
const char* seed_state_text(std::uint32_t state);

// A window that shows seed records; told after every change of them, on the thread that made
// the change, so it hands window work to the GUI thread.
class SeedFileManagerEvent {
 public:
  virtual ~SeedFileManagerEvent() = default;
  virtual void OnSeedFileInfoUpdate() = 0;
};
