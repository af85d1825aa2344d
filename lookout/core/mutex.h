// The console's lock: the owning thread may take it again (the managers' operations call one
// another under it). mutex_guard holds it for a scope.
#pragma once

#include <mutex>

class mutex {
 public:
  virtual ~mutex() = default;
  void lock() { lock_.lock(); }
  void unlock() { lock_.unlock(); }
  bool try_lock() { return lock_.try_lock(); }

 private:
  std::recursive_mutex lock_;
};

class mutex_guard {
 public:
  explicit mutex_guard(mutex& m) : m_(m) { m_.lock(); }
  ~mutex_guard() { m_.unlock(); }
  mutex_guard(const mutex_guard&) = delete;
  mutex_guard& operator=(const mutex_guard&) = delete;

 private:
  mutex& m_;
};
