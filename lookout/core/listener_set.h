// Listener_Set: the listeners of a manager (the seed-file manager's windows). The windows add
// and remove themselves on the GUI thread while worker threads notify, so the set is locked;
// and once `remove` returns, the removed listener is never called again: remove waits for a
// notification that is calling it on another thread.
#pragma once

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

template <class Listener>
class Listener_Set {
 public:
  // Held once however often it is added.
  void add(Listener* listener) {
    if (listener == nullptr) return;
    std::lock_guard<std::mutex> hold(lock_);
    listeners_.insert(listener);
  }

  // Erases the listener (nothing when absent) and waits until no other thread is calling it. A
  // listener may remove itself from inside its own call.
  void remove(Listener* listener) {
    std::unique_lock<std::mutex> hold(lock_);
    listeners_.erase(listener);
    const std::thread::id me = std::this_thread::get_id();
    done_.wait(hold, [&] {
      return std::none_of(calls_.begin(), calls_.end(),
                          [&](const Call& c) { return c.listener == listener && c.thread != me; });
    });
  }

  // Calls `call(listener)` for every listener, in pointer order, without holding the lock while
  // it runs; a listener removed meanwhile is skipped.
  template <class Call_Fn>
  void notify(Call_Fn&& call) {
    std::vector<Listener*> snapshot;
    {
      std::lock_guard<std::mutex> hold(lock_);
      snapshot.assign(listeners_.begin(), listeners_.end());
    }
    const std::thread::id me = std::this_thread::get_id();
    for (Listener* listener : snapshot) {
      {
        std::lock_guard<std::mutex> hold(lock_);
        if (listeners_.count(listener) == 0) continue;
        calls_.push_back(Call{listener, me});
      }
      struct Done {
        Listener_Set& set;
        Listener* listener;
        std::thread::id thread;
        ~Done() {
          std::lock_guard<std::mutex> hold(set.lock_);
          auto at = std::find_if(set.calls_.begin(), set.calls_.end(),
                                 [&](const Call& c) { return c.listener == listener && c.thread == thread; });
          if (at != set.calls_.end()) set.calls_.erase(at);
          set.done_.notify_all();
        }
      } done{*this, listener, me};
      call(*listener);
    }
  }

  bool contains(Listener* listener) const {
    std::lock_guard<std::mutex> hold(lock_);
    return listeners_.count(listener) != 0;
  }
  std::size_t size() const {
    std::lock_guard<std::mutex> hold(lock_);
    return listeners_.size();
  }

 private:
  struct Call {
    Listener* listener;
    std::thread::id thread;
  };

  mutable std::mutex lock_;
  std::condition_variable done_;
  std::set<Listener*> listeners_;  // ordered by pointer value
  std::vector<Call> calls_;        // calls in progress
};
