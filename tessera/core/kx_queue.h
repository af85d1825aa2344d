// Bounded blocking queue that hands work between threads, with size and high-water statistics.
#pragma once

#include "platform/logging/log.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <memory>
#include <mutex>
#include <new>

// What every queue tells about itself (a thread may report the queue it serves).
class KXIQueueInfo {
 public:
  virtual ~KXIQueueInfo() = default;
  virtual int32_t capacity() const = 0;
  virtual int32_t size() const = 0;
  // The largest size reached since construction or the last reset; a reset first lowers it
  // to the current size and still returns the value it had.
  virtual int32_t max_size(bool reset) = 0;
};

// A fixed-capacity first-in, first-out ring of T, copied in and out by assignment, that any
// number of threads may push and pop at once. Time-outs of push and pop: 0 waits for ever, a
// negative value does not wait, a positive value waits up to that many milliseconds.
// The storage is one array allocated on first use; push and pop never allocate.
template <class T>
class KXQueue : public KXIQueueInfo {
 public:
  explicit KXQueue(int32_t capacity) : capacity_(capacity) {}
  KXQueue(const KXQueue&) = delete;
  KXQueue& operator=(const KXQueue&) = delete;

  bool push(const T& item, int32_t timeout_ms) {
    try {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!is_valid()) return false;
      if (count_ >= capacity_) {
        wait_for(lock, room_, waiting_pushers_, timeout_ms, [this] { return count_ < capacity_; });
        if (count_ >= capacity_) return false;
      }
      int32_t tail = head_ + count_;
      if (tail >= capacity_) tail -= capacity_;
      items_[tail] = item;
      if (waiting_poppers_ > 0) data_.notify_one();
      const int32_t count = count_ + 1;
      count_.store(count, std::memory_order_relaxed);
      if (count > high_water_) high_water_.store(count, std::memory_order_relaxed);
      // Room left: pass the wake-up on to the next waiting pusher.
      if (waiting_pushers_ > 0 && count < capacity_) room_.notify_one();
      return true;
    } catch (const std::exception& e) {
      KX_LOG_ERROR(logger(), "push failed: " << e.what());
      return false;
    }
  }

  bool pop(T& item, int32_t timeout_ms) {
    try {
      std::unique_lock<std::mutex> lock(mutex_);
      if (!is_valid()) return false;
      if (count_ == 0) {
        wait_for(lock, data_, waiting_poppers_, timeout_ms, [this] { return count_ > 0; });
        if (count_ < 1) return false;
      }
      item = items_[head_];
      if (++head_ >= capacity_) head_ -= capacity_;
      if (waiting_pushers_ > 0) room_.notify_one();
      const int32_t count = count_ - 1;
      count_.store(count, std::memory_order_relaxed);
      // Data left: pass the wake-up on to the next waiting popper.
      if (waiting_poppers_ > 0 && count >= 1) data_.notify_one();
      return true;
    } catch (const std::exception& e) {
      KX_LOG_ERROR(logger(), "pop failed: " << e.what());
      return false;
    }
  }

  bool try_push(const T& item) { return push(item, -1); }
  bool try_pop(T& item) { return pop(item, -1); }

  int32_t capacity() const override { return capacity_; }
  // A snapshot, read without the lock.
  int32_t size() const override { return count_.load(std::memory_order_relaxed); }
  int32_t max_size(bool reset) override {
    if (!reset) return high_water_.load(std::memory_order_relaxed);
    std::lock_guard<std::mutex> lock(mutex_);
    const int32_t before = high_water_;
    high_water_.store(count_, std::memory_order_relaxed);
    return before;
  }

 protected:
  // The element array; null when it cannot be had, and the queue then refuses every push and pop.
  virtual std::unique_ptr<T[]> alloc_items(int32_t n) {
    try {
      return std::unique_ptr<T[]>(new (std::nothrow) T[static_cast<size_t>(n)]);
    } catch (const std::exception& e) {
      KX_LOG_ERROR(logger(), "queue storage cannot be built: " << e.what());
      return nullptr;
    }
  }

 private:
  static log4cplus::Logger& logger() {
    static log4cplus::Logger l = kxlog::get("KXQueue");
    return l;
  }

  // Called under the lock at the start of every push and pop.
  bool is_valid() {
    if (items_) return true;
    if (capacity_ < 1) {
      if (!reported_invalid_) {
        reported_invalid_ = true;
        KX_LOG_ERROR(logger(), "queue capacity " << capacity_ << " is below 1; the queue refuses every item");
      }
      return false;
    }
    items_ = alloc_items(capacity_);
    return items_ != nullptr;
  }

  template <class Ready>
  static void wait_for(std::unique_lock<std::mutex>& lock, std::condition_variable& cv, int32_t& waiters,
                       int32_t timeout_ms, Ready ready) {
    if (timeout_ms < 0) return;
    ++waiters;
    try {
      if (timeout_ms == 0)
        cv.wait(lock, ready);
      else
        cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), ready);
    } catch (...) {
      --waiters;
      throw;
    }
    --waiters;
  }

  std::unique_ptr<T[]> items_;
  const int32_t capacity_;
  int32_t head_ = 0;                    // index of the oldest element
  std::atomic<int32_t> count_{0};       // changed under the lock only; atomic for size()
  std::atomic<int32_t> high_water_{0};  // changed under the lock only; atomic for max_size(false)
  std::mutex mutex_;                    // guards everything above and the waiter counts
  std::condition_variable room_;        // pushers wait here
  std::condition_variable data_;        // poppers wait here
  int32_t waiting_poppers_ = 0;
  int32_t waiting_pushers_ = 0;
  bool reported_invalid_ = false;
};
