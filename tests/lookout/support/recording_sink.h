// The main window as the core's threads see it: keeps every progress report, counts the
// resynchronisations and runs `on_sync` for each (a headless console asks for every seed
// record there, as the real window does).
#pragma once

#include "lookout/core/ui_sink.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <vector>

namespace kxtest {

class Recording_Sink : public UiSink {
 public:
  explicit Recording_Sink(std::function<void()> on_sync = {}) : on_sync_(std::move(on_sync)) {}

  void refresh_path_info() override {}
  void update_publish_progress(const PublishProgress& p) override {
    std::lock_guard<std::mutex> hold(lock_);
    progress_.push_back(p);
  }
  void sync_seed_file_info() override {
    ++syncs;
    if (on_sync_) on_sync_();
  }

  std::vector<PublishProgress> progress() {
    std::lock_guard<std::mutex> hold(lock_);
    return progress_;
  }
  std::atomic<int> syncs{0};

 private:
  std::function<void()> on_sync_;
  std::mutex lock_;
  std::vector<PublishProgress> progress_;
};

}  // namespace kxtest
