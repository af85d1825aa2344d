/*
 * Checks three ways in which core code calls back into its users: an event with delegates, a set
 * of listeners and the one window sink. The threaded tests work with pairs of promises: one
 * reports that the callback has been entered, the other holds it there, so a remove or clear
 * surely meets a call in progress. The rule behind them is that remove and clear return only after
 * such a call has ended, which lets the owner destroy the object right afterwards.
 */
#include "lookout/core/cpp_event.h"
#include "lookout/core/listener_set.h"
#include "lookout/core/ui_sink.h"

#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>
#include <vector>

namespace {

// on_other adds 100 so that one vector shows both which method ran and in which order: fire(1)
// leaves 101, then 1.
struct Recorder {
  std::vector<int> calls;
  void on_done(int result) { calls.push_back(result); }
  void on_other(int result) { calls.push_back(100 + result); }
};

TEST(CppEvent, FiresDelegatesInOrderOfAdd) {
  Recorder r;
  CppEvent::event e;
  e.add(CppEvent::make_delegate(&r, &Recorder::on_other));
  e.add(CppEvent::make_delegate(&r, &Recorder::on_done));
  e.fire(1);
  EXPECT_EQ(r.calls, (std::vector<int>{101, 1}));

  CppEvent::event empty;
  empty.fire(0);  // a request posted without a delegate completes silently
}

struct Listener {
  std::atomic<int> calls{0};
};

TEST(ListenerSet, NotifiesInPointerOrderOnceEach) {
  Listener group[3];
  Listener_Set<Listener> set;
  set.add(&group[2]);
  set.add(&group[0]);
  set.add(&group[1]);
  set.add(&group[0]);  // held once
  set.remove(nullptr);  // not registered: nothing changes
  std::vector<Listener*> order;
  set.notify([&](Listener& l) {
    order.push_back(&l);
    ++l.calls;
  });
  // The addresses within an array rise with the index, so pointer order is 0, 1, 2 although the
  // listeners were added as 2, 0, 1, 0.
  EXPECT_EQ(order, (std::vector<Listener*>{&group[0], &group[1], &group[2]}));
  EXPECT_EQ(group[0].calls, 1);
}

TEST(ListenerSet, RemoveDuringACallReturnsAfterIt) {
  Listener window;
  Listener_Set<Listener> set;
  set.add(&window);
  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<bool> call_finished{false};
  std::thread notifier([&] {
    set.notify([&](Listener&) {
      entered.set_value();
      release.get_future().wait();
      call_finished = true;
    });
  });
  // Without this wait the remover could win the race, and the callback that the test is about
  // would never run.
  entered.get_future().wait();
  std::atomic<bool> removed{false};
  std::thread remover([&] {
    set.remove(&window);
    removed = true;
    EXPECT_TRUE(call_finished.load());  // the window may go now: nothing calls it any more
  });
  // The remover cannot return while the call runs; release the call and it returns.
  EXPECT_FALSE(removed.load());
  // The release has to come before the joins: the remover waits for the callback, and the callback
  // waits for this promise.
  release.set_value();
  remover.join();
  notifier.join();
  EXPECT_TRUE(removed.load());
  int after = 0;
  set.notify([&](Listener&) { ++after; });
  EXPECT_EQ(after, 0);
}

TEST(ListenerSet, ListenerMayRemoveItselfInsideItsCall) {
  Listener window;
  Listener_Set<Listener> set;
  set.add(&window);
  // Here the call in progress is the caller's own, so remove must not wait for it; doing so would
  // block the thread on itself.
  set.notify([&](Listener& l) { set.remove(&l); });
  EXPECT_FALSE(set.contains(&window));
}

// Windows come and go on one thread while another notifies: under TSan this shows any unlocked
// access, and a removed listener must never be called after its remove returned.
TEST(ListenerSet, AddAndRemoveAgainstANotifyingThread) {
  Listener_Set<Listener> set;
  std::atomic<bool> stop{false};
  std::atomic<Listener*> gone{nullptr};
  std::atomic<int> calls_after_remove{0};
  // This listener stays registered throughout, so the notifier always has a call to make while the
  // others come and go.
  Listener steady;
  set.add(&steady);
  std::thread notifier([&] {
    while (!stop) {
      set.notify([&](Listener& l) {
        // Only the address is compared. It is published after remove has returned, so a match
        // means a call that came too late.
        if (&l == gone.load()) ++calls_after_remove;
        ++l.calls;
      });
    }
  });
  for (int i = 0; i < 2000; ++i) {
    auto window = std::make_unique<Listener>();
    set.add(window.get());
    set.remove(window.get());
    gone = window.get();
    window.reset();
    // Cleared before the next window is made, since the allocator may hand out the same address
    // again and a proper call would then be counted.
    gone = nullptr;
  }
  stop = true;
  notifier.join();
  EXPECT_EQ(calls_after_remove, 0);
  EXPECT_TRUE(set.contains(&steady));
}

// Only refresh_path_info blocks, and it may run once per sink: a second set_value on the same
// promise would throw.
class Blocking_Sink : public UiSink {
 public:
  void refresh_path_info() override {
    entered.set_value();
    release.get_future().wait();
    ++refreshes;
  }
  void update_publish_progress(const PublishProgress& p) override { last_name = p.last_name; }
  void sync_seed_file_info() override { ++syncs; }

  std::promise<void> entered;
  std::promise<void> release;
  std::atomic<int> refreshes{0};
  std::atomic<int> syncs{0};
  std::string last_name;
};

TEST(UiSink, ClearWaitsForACallInProgress) {
  EXPECT_FALSE(ui_sink::sync_seed_file_info());  // no window yet
  Blocking_Sink sink;
  ui_sink::set(&sink);
  PublishProgress progress;
  progress.last_name = "/m/a.rm";
  EXPECT_TRUE(ui_sink::update_publish_progress(progress));
  EXPECT_EQ(sink.last_name, "/m/a.rm");

  std::thread worker([] { ui_sink::refresh_path_info(); });
  sink.entered.get_future().wait();
  std::atomic<bool> cleared{false};
  std::thread gui([&] {
    ui_sink::clear();
    cleared = true;
    // The count rises as the last step of the blocked call, so reading 1 here shows that clear
    // waited for the end of it.
    EXPECT_EQ(sink.refreshes, 1);
  });
  EXPECT_FALSE(cleared.load());
  sink.release.set_value();
  gui.join();
  worker.join();
  EXPECT_FALSE(ui_sink::sync_seed_file_info());
  // The sink object still exists at this point, but once cleared it gets no more calls.
  EXPECT_EQ(sink.syncs, 0);
}

}  // namespace
