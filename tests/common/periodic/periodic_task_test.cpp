// Periodic tasks and their manager on a real event loop.
#include "loopback.h"

#include "common/periodic/periodic_task_manager.h"
#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

#include <chrono>
#include <sstream>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// Records every run; ends the loop at the run given.
class Recording_Task : public Periodic_Task {
 public:
  Recording_Task(std::string name, int interval_ms, bool run_at_start, proactor::Proactor& loop,
                 std::vector<std::string>& journal, int end_loop_at = 0)
      : Periodic_Task(ACE_Time_Value(0, interval_ms * 1000), run_at_start, &loop),
        name_(std::move(name)),
        loop_(loop),
        journal_(journal),
        end_loop_at_(end_loop_at) {}
  // The manager owns its tasks, so this entry is how a test sees when and in what order they are
  // destroyed. The journal has to outlive the task.
  ~Recording_Task() override { journal_.push_back(name_ + " destroyed"); }

  std::vector<Clock::time_point> runs;

 protected:
  void exec_task() override {
    runs.push_back(Clock::now());
    journal_.push_back(name_ + " run");
    // runs already includes the current run, so 1 ends the loop at the first run and the default 0
    // never matches.
    if (static_cast<int>(runs.size()) == end_loop_at_) loop_.end_event_loop();
  }

 private:
  std::string name_;
  proactor::Proactor& loop_;
  std::vector<std::string>& journal_;
  int end_loop_at_;
};

}  // namespace

TEST(PeriodicTask, RunsAtStartWhenAskedThenAtEveryIntervalNeverEarly) {
  constexpr int interval_ms = 30;
  for (bool run_at_start : {true, false}) {
    SCOPED_TRACE(run_at_start);
    proactor::Proactor loop;
    std::vector<std::string> journal;
    const int at_start = run_at_start ? 1 : 0;
    // The run made inside start counts too, so the loop ends after three timed runs in both cases.
    Recording_Task task("t", interval_ms, run_at_start, loop, journal, at_start + 3);
    Clock::time_point started = Clock::now();
    task.start();
    EXPECT_TRUE(task.scheduled());
    ASSERT_EQ(static_cast<int>(task.runs.size()), at_start);  // inside start, before the loop runs

    ASSERT_EQ(loop.run_event_loop(), 0);
    ASSERT_EQ(static_cast<int>(task.runs.size()), at_start + 3);
    // The k-th timed run comes no earlier than k intervals after the start.
    for (int k = 1; k <= 3; ++k) {
      // Skips the run made at start, if there was one: k = 1 reads index 1 or 0. Times are
      // measured from the common start and not from the previous run, because a late run followed
      // by a punctual one leaves a gap shorter than the interval. The third run must come after at
      // least 89 ms.
      EXPECT_GE(task.runs[at_start + k - 1] - started, std::chrono::milliseconds(k * interval_ms - 1)) << "run " << k;
    }
    // The timer repeats and is still scheduled when the loop ends, so it is cancelled while the
    // loop exists.
    task.stop();
  }
}

TEST(PeriodicTask, StopCancelsTheTimerAndIsHarmlessOnATaskNotScheduled) {
  proactor::Proactor loop;
  std::vector<std::string> journal;
  Recording_Task never_started("idle", 10, false, loop, journal);
  never_started.stop();  // must neither end the process nor change the task
  EXPECT_FALSE(never_started.scheduled());

  Recording_Task task("t", 10, false, loop, journal);
  task.start();
  task.stop();
  EXPECT_FALSE(task.scheduled());
  task.stop();
  // Ten intervals, long enough for a timer that survived stop to show itself as a run.
  looptest::run_for(loop, 100);
  EXPECT_TRUE(task.runs.empty());

  task.start();  // a stopped task starts again
  task.stop();
}

TEST(PeriodicTask, LogLinesNameTheTaskInBracketsRightBeforeTheText) {
  kxtest::Captured_Log log("Periodic_Task");
  // Set explicitly so that debug lines are produced whatever level the logger would inherit.
  kxlog::get("Periodic_Task").setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
  proactor::Proactor loop;
  std::vector<std::string> journal;
  Recording_Task task("t", 10, false, loop, journal, 1);
  task.start();
  ASSERT_EQ(loop.run_event_loop(), 0);
  task.stop();
  // Lets the logger inherit its level again, so later tests are not affected.
  kxlog::get("Periodic_Task").setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
  std::ostringstream prefix;
  prefix << "[" << static_cast<const void*>(&task) << "]periodic task ";
  for (const char* what : {"start. id=", "exec. id=", "stop. id="}) {
    EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, prefix.str() + what)) << what;
  }
}

TEST(PeriodicTaskManager, StartsInOrderStopsInReverseAndMakesFreshTasksEachTime) {
  proactor::Proactor loop;
  std::vector<std::string> journal;
  Periodic_Task_Manager manager;
  for (const char* name : {"ping", "report", "check"}) {
    // The name is copied as a pointer to a literal, but loop and journal are captured by reference
    // and so are declared before the manager. at_start is false for "check" alone, which is why
    // starting records two runs and stopping records three destructions.
    manager.add_task([&loop, &journal, name, at_start = std::string(name) != "check"] {
      return std::make_unique<Recording_Task>(name, 10, at_start, loop, journal);
    });
  }
  // A factory may return null, and starting and stopping have to pass over it without a trace in
  // the journal.
  manager.add_task([] { return nullptr; });  // a component this build lacks

  // The second round shows that stop_all destroys the tasks but keeps the factories, from which
  // start_all makes new ones.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    journal.clear();
    manager.start_all();
    EXPECT_EQ(journal, (std::vector<std::string>{"ping run", "report run"}));
    journal.clear();
    manager.stop_all();
    EXPECT_EQ(journal, (std::vector<std::string>{"check destroyed", "report destroyed", "ping destroyed"}));
    journal.clear();
    // Six intervals with the tasks already destroyed: a timer left behind would call into an
    // object that no longer exists.
    looptest::run_for(loop, 60);  // no timer of the three is left
    EXPECT_TRUE(journal.empty());
  }
}
