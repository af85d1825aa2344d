// The timer queue against a plain ordered model: random schedules, cancels and expiries over
// thousands of timers (one-shot and repeating, many due at the same time) must fire the same
// timers in the same order, and no id may be given twice.
#include "platform/proactor/timer_queue.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <random>
#include <set>
#include <utility>
#include <vector>

using proactor::Timer_Queue;
using Clock = Timer_Queue::Clock;

namespace {

// interval_of decides whether a timer is live, and order holds one (due, id) pair for each live
// timer. due_of may keep entries of timers that have ended; it is read only for live ones, to find
// their pair in order.
struct Model {
  std::map<long, Clock::rep> interval_of;  // the live timers
  std::map<long, Clock::rep> due_of;
  std::set<std::pair<Clock::rep, long>> order;

  void add(long id, Clock::rep due, Clock::rep interval) {
    interval_of[id] = interval;
    due_of[id] = due;
    order.emplace(due, id);
  }
  bool cancel(long id) {
    // An id that was cancelled before, or that fired as a one-shot, is no longer in interval_of
    // and gives false.
    if (!interval_of.erase(id)) return false;
    order.erase({due_of[id], id});
    return true;
  }
  // Due timers in (due, id) order; a repeating one is re-armed before it fires, and a late one
  // skips the expiries it missed.
  void expire(Clock::rep now, std::vector<long>& fired) {
    while (!order.empty() && order.begin()->first <= now) {
      auto [due, id] = *order.begin();
      order.erase(order.begin());
      if (Clock::rep interval = interval_of[id]; interval == 0) {
        interval_of.erase(id);
      } else {
        // With due 10 and interval 5, a pass at 12 re-arms for 15, but a pass at 17 finds 15
        // already past and re-arms for 22. The new time is always after now, so a repeating timer
        // fires at most once in a pass and the loop ends.
        Clock::rep next = due + interval <= now ? now + interval : due + interval;
        due_of[id] = next;
        order.emplace(next, id);
      }
      fired.push_back(id);
    }
  }
};

Clock::time_point at(Clock::rep ns) { return Clock::time_point(Clock::duration(ns)); }

TEST(TimerQueue, MatchesAnOrderedModelUnderRandomScheduleCancelAndExpire) {
  Timer_Queue queue;
  Model model;
  std::mt19937 random(12345);
  Clock::rep now = 1000000000;
  std::vector<long> fired, expected, ids;
  std::set<long> given;
  std::size_t most = 0, total = 0;

  for (int step = 0; step < 40000; ++step) {
    const unsigned what = random() % 10;
    // Of ten steps about six schedule, three cancel and one expires, so the queue keeps growing.
    // Delays are whole microseconds below 4000, which makes many timers fall due together.
    if (what < 6 || ids.empty()) {
      const Clock::rep delay = static_cast<Clock::rep>(random() % 4000) * 1000;
      const Clock::rep interval = random() % 20 == 0 ? static_cast<Clock::rep>(1 + random() % 30) * 1000 : 0;
      // The id is known only after schedule() returns, so the callback shares a cell that is
      // filled in afterwards and read when it fires.
      auto self = std::make_shared<long>(-1);
      const long id = queue.schedule(at(now + delay), Clock::duration(interval), nullptr, nullptr, [&fired, self] {
        fired.push_back(*self);
        return true;
      });
      *self = id;
      ASSERT_TRUE(given.insert(id).second) << "id " << id << " given twice";
      model.add(id, now + delay, interval);
      ids.push_back(id);
    } else if (what < 9) {
      // Ids are not removed from the list when their timers end, so this also cancels timers that
      // have fired or were cancelled before; queue and model must agree on those too.
      const long id = ids[random() % ids.size()];
      ASSERT_EQ(queue.cancel(id), model.cancel(id)) << "cancel " << id << " at step " << step;
    } else {
      now += static_cast<Clock::rep>(random() % 20) * 1000;
      model.expire(now, expected);
      queue.expire(at(now));
      ASSERT_EQ(fired, expected) << "at step " << step;
      total += fired.size();
      fired.clear();
      expected.clear();
    }
    ASSERT_EQ(queue.size(), model.interval_of.size()) << "at step " << step;
    most = std::max(most, queue.size());
    if (!model.order.empty()) {
      const Clock::rep first = model.order.begin()->first;
      // Rounded up to whole milliseconds, so that a wait of that length does not end before the
      // timer is due: 1 ns left gives 1, 1000000 ns gives 1 and 1000001 ns gives 2.
      const int ms = first <= now ? 0 : static_cast<int>((first - now + 999999) / 1000000);
      ASSERT_EQ(queue.ms_until_next(at(now)), ms) << "at step " << step;
    }
  }
  EXPECT_GT(total, 1000u);
  EXPECT_GT(most, 1000u);  // the index grew several times on the way
}

TEST(TimerQueue, ACallbackCancelsAnotherDueTimerOrSchedulesOneThatWaitsForTheNextPass) {
  Timer_Queue queue;
  std::vector<int> fired;
  long victim = -1;
  // Both timers are due at 10 and this one, scheduled first, fires first. It captures victim by
  // reference and so sees the id assigned below, and it cancels that timer in the very pass that
  // would have fired it.
  queue.schedule(at(10), {}, nullptr, nullptr, [&] {
    fired.push_back(1);
    EXPECT_TRUE(queue.cancel(victim));
    // Already due, yet it waits for the next pass.
    queue.schedule(at(0), {}, nullptr, nullptr, [&] {
      fired.push_back(3);
      return true;
    });
    return true;
  });
  victim = queue.schedule(at(10), {}, nullptr, nullptr, [&] {
    fired.push_back(2);
    return true;
  });
  queue.expire(at(20));
  EXPECT_EQ(fired, std::vector<int>{1});
  EXPECT_EQ(queue.ms_until_next(at(21)), 0);
  queue.expire(at(21));
  EXPECT_EQ(fired, (std::vector<int>{1, 3}));
  EXPECT_TRUE(queue.empty());
}

TEST(TimerQueue, ARepeatingTimerEndsWhenItsCallbackSaysSoAndCancelByOwnerTakesAllOfIt) {
  Timer_Queue queue;
  int runs = 0;
  int owner = 0, other = 0;
  // The callback returns true at 5 and 10 and false at 15, which ends the timer; the later passes
  // up to 50 must leave runs at 3.
  queue.schedule(at(5), Clock::duration(5), nullptr, nullptr, [&] { return ++runs < 3; });
  for (int i = 0; i < 3; ++i) queue.schedule(at(1000 + i), {}, &owner, nullptr, [] { return true; });
  const long kept = queue.schedule(at(1000), {}, &other, nullptr, [] { return true; });
  for (Clock::rep t = 5; t <= 50; t += 5) queue.expire(at(t));
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(queue.cancel_owner(&owner), 3);
  // Only the timer of the other owner is left, which also shows that the repeating one was removed
  // when it ended.
  EXPECT_EQ(queue.size(), 1u);
  EXPECT_TRUE(queue.cancel(kept));
  EXPECT_FALSE(queue.cancel(kept));
}

}  // namespace
