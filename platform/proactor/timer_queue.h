// The event loop's timers: one-shot and repeating, ordered by expiry, keyed by an id that is
// never reused. Scheduling, cancelling and firing one timer cost O(log n) in the number of
// timers, so that thousands of sessions each re-arming a time-out stay cheap: the order is a
// 4-ary heap of small nodes, the timers sit in a table of reusable slots, and an id finds its
// slot through an open-addressing index (no allocation per timer once the tables have grown).
#pragma once

#include "platform/proactor/handler.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace proactor {

class Timer_Queue {
 public:
  using Clock = std::chrono::steady_clock;
  // Runs one expiry; answers false when the timer has no one to tell any more, which ends a
  // repeating timer.
  using Callback = std::function<bool()>;

  // interval zero: one-shot. Returns the timer id (>= 0). A timer scheduled while expire() runs
  // fires on a later call, even when it is already due.
  long schedule(Clock::time_point due, Clock::duration interval, const void* owner, const void* act,
                Callback callback);
  // A handler's timer: handle_time_out(wall-clock now, act) while the handler lives; it ends
  // once the handler is gone. Owned by the handler for cancel_owner.
  long schedule(Clock::time_point due, Clock::duration interval, const std::shared_ptr<Handler_Link>& link,
                const void* act);
  // true when the timer was scheduled; it will not fire any more. act receives its act.
  bool cancel(long id, const void** act = nullptr);
  // Cancels every timer of owner; returns how many.
  int cancel_owner(const void* owner);
  // Milliseconds until the earliest expiry, rounded up; -1 when no timer is scheduled.
  int ms_until_next(Clock::time_point now) const;
  // Fires every timer due at now. A timer cancelled by a callback never fires after it.
  void expire(Clock::time_point now);
  bool empty() const { return heap_.empty(); }
  std::size_t size() const { return heap_.size(); }

 private:
  static constexpr std::uint32_t no_slot = 0xffffffffu;
  struct Timer {
    long id = -1;                         // -1: the slot is free
    std::uint32_t position = 0;           // in heap_; while free, the next free slot
    Clock::duration interval{};
    const void* owner = nullptr;
    const void* act = nullptr;
    std::shared_ptr<Handler_Link> link;   // set: a handler's timer
    Callback callback;                    // otherwise: this
  };
  // The heap compares (due, id), so timers due at the same time fire in the order scheduled.
  struct Node {
    Clock::rep due;
    long id;
    std::uint32_t slot;
  };
  struct Bucket {
    long id;  // -1: empty
    std::uint32_t slot;
  };

  long add(Clock::time_point due, Clock::duration interval, const void* owner, const void* act,
           std::shared_ptr<Handler_Link> link, Callback callback);
  void remove(std::uint32_t slot);  // from the heap, the index and the slot table
  void free_slot(std::uint32_t slot);
  static bool earlier(const Node& a, const Node& b) { return a.due < b.due || (a.due == b.due && a.id < b.id); }
  void place(std::size_t position, const Node& node);
  void sift_up(std::size_t position);
  void sift_down(std::size_t position);
  void fix(std::size_t position);  // after the node there changed or was replaced

  std::size_t bucket_of(long id) const;
  std::uint32_t find(long id) const;  // the slot, or no_slot
  void index_insert(long id, std::uint32_t slot);
  void index_erase(long id);
  void grow_index();

  long next_id_ = 0;
  bool expiring_ = false;         // expire() is running
  Clock::rep expiring_at_ = 0;    // its now
  std::vector<Node> heap_;
  std::vector<Timer> slots_;
  std::uint32_t free_ = no_slot;  // first free slot, linked through position
  std::vector<Bucket> index_;     // id -> slot; power-of-two size, at most half full
  std::size_t index_used_ = 0;
};

}  // namespace proactor
