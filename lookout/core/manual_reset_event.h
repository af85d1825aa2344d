// Manual_Reset_Event: set stays set, waking every waiter, until reset.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class Manual_Reset_Event {
 public:
  void set() {
    std::lock_guard<std::mutex> hold(lock_);
    set_ = true;
    changed_.notify_all();
  }
  void reset() {
    std::lock_guard<std::mutex> hold(lock_);
    set_ = false;
  }
  bool is_set() const {
    std::lock_guard<std::mutex> hold(lock_);
    return set_;
  }
  void wait() {
    std::unique_lock<std::mutex> hold(lock_);
    changed_.wait(hold, [this] { return set_; });
  }
  // True when the event is set within the time.
  bool wait_for(std::chrono::milliseconds timeout) {
    std::unique_lock<std::mutex> hold(lock_);
    return changed_.wait_for(hold, timeout, [this] { return set_; });
  }

 private:
  mutable std::mutex lock_;
  std::condition_variable changed_;
  bool set_ = false;
};
