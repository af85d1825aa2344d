// UiSink: the calls that the core's worker threads make into the console's main window (the
// main-dialog pointer of the windows layer). The window registers its sink while it exists and
// clears it before it goes; implementations only post the call to the GUI thread.
#pragma once

#include <cstdint>
#include <string>

// One progress answer of the publish service, as the publish-progress poller passes it on.
struct PublishProgress {
  std::int16_t state = 0;               // scan state; 0 idle
  std::uint32_t total_file_num = 0;
  std::uint32_t total_pubedfile_num = 0;  // published so far
  std::uint32_t file_num = 0;           // scanned so far
  std::uint32_t cur_file_idx = 0;
  std::uint32_t total_block_num = 0;    // of the file being processed
  std::uint32_t cur_block = 0;
  std::string last_name;                // last file reported finished; empty when none
};

class UiSink {
 public:
  virtual ~UiSink() = default;
  // After a directory recount: the path counts changed.
  virtual void refresh_path_info() = 0;
  virtual void update_publish_progress(const PublishProgress& progress) = 0;
  // Publishing finished: every seed record should be asked for again.
  virtual void sync_seed_file_info() = 0;
};

// The registered sink. Each call runs under a guard, and clearing waits until no call is in
// progress, so no call reaches a window that is gone. A call with no sink does nothing and
// gives false.
namespace ui_sink {

void set(UiSink* sink);
// Must not be called from inside a sink call (it would wait for itself).
void clear();
// Whether a sink is registered now (it may go right after; calls stay guarded).
bool present();

bool refresh_path_info();
bool update_publish_progress(const PublishProgress& progress);
bool sync_seed_file_info();

}  // namespace ui_sink
