// The publish service's lock and its scoped guard.
#pragma once

#include <mutex>

// A re-entrant lock: a thread that holds it may take it again, and must release it as often.
class Critical_Section_Mutex {
 public:
  Critical_Section_Mutex() = default;
  Critical_Section_Mutex(const Critical_Section_Mutex&) = delete;
  Critical_Section_Mutex& operator=(const Critical_Section_Mutex&) = delete;

  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }

 private:
  std::recursive_mutex mutex_;
};

// Holds a Critical_Section_Mutex for the extent of a block.
class Critical_Section_Guard {
 public:
  explicit Critical_Section_Guard(Critical_Section_Mutex& mutex) : mutex_(&mutex) { mutex_->lock(); }
  ~Critical_Section_Guard() { mutex_->unlock(); }
  Critical_Section_Guard(const Critical_Section_Guard&) = delete;
  Critical_Section_Guard& operator=(const Critical_Section_Guard&) = delete;

 private:
  Critical_Section_Mutex* mutex_;
};
