#include "platform/proactor/timer_queue.h"

#include <climits>

namespace proactor {

long Timer_Queue::schedule(Clock::duration delay, Clock::duration interval, const void* owner,
                           const void* act, Callback callback) {
  if (delay < Clock::duration::zero()) delay = Clock::duration::zero();
  if (interval < Clock::duration::zero()) interval = Clock::duration::zero();
  long id = next_id_++;
  Clock::time_point due = Clock::now() + delay;
  timers_.emplace(id, Timer{due, interval, owner, act, std::move(callback)});
  order_.emplace(due, id);
  return id;
}

bool Timer_Queue::cancel(long id, const void** act) {
  auto it = timers_.find(id);
  if (it == timers_.end()) return false;
  if (act) *act = it->second.act;
  order_.erase({it->second.due, id});
  timers_.erase(it);
  return true;
}

int Timer_Queue::cancel_owner(const void* owner) {
  int count = 0;
  for (auto it = timers_.begin(); it != timers_.end();) {
    if (it->second.owner == owner) {
      order_.erase({it->second.due, it->first});
      it = timers_.erase(it);
      ++count;
    } else {
      ++it;
    }
  }
  return count;
}

int Timer_Queue::ms_until_next(Clock::time_point now) const {
  if (order_.empty()) return -1;
  Clock::time_point due = order_.begin()->first;
  if (due <= now) return 0;
  auto ms = std::chrono::ceil<std::chrono::milliseconds>(due - now).count();
  return ms > INT_MAX ? INT_MAX : static_cast<int>(ms);
}

void Timer_Queue::expire(Clock::time_point now) {
  const long newest = next_id_;
  auto it = order_.begin();
  while (it != order_.end() && it->first <= now) {
    long id = it->second;
    if (id >= newest) {  // scheduled by a callback of this pass: next turn
      ++it;
      continue;
    }
    order_.erase(it);
    Timer& timer = timers_.at(id);
    Callback callback;
    if (timer.interval == Clock::duration::zero()) {
      callback = std::move(timer.callback);
      timers_.erase(id);
    } else {
      // Re-armed before the call, so that the callback can cancel it; a late loop skips the
      // expiries it missed instead of firing them in a burst.
      timer.due += timer.interval;
      if (timer.due <= now) timer.due = now + timer.interval;
      order_.emplace(timer.due, id);
      callback = timer.callback;
    }
    if (!callback()) cancel(id);
    it = order_.begin();
  }
}

}  // namespace proactor
