// The service check against real services in a temporary registry.
#include "tests/support/captured_log.h"
#include "loopback.h"
#include "service_fixture.h"

#include "common/periodic/check_services_task.h"

#include <chrono>
#include <thread>

using namespace svc;

namespace {

constexpr const char* daemon_name = "QUMADaemonService";

using Check_Services_Test = Service_Test;

}  // namespace

TEST_F(Check_Services_Test, ServiceCheckKeepsRunningUnlessTheWatchedServiceIsStopped) {
  // Not installed: its state cannot be read, which never ends the program.
  {
    kxtest::Captured_Log log("Check_Services_Task");
    EXPECT_TRUE(Check_Services_Task::check_service(daemon_name));
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "can not get QUMADaemonService.state"));
  }

  // Installed and stopped (never started).
  auto daemon = install(daemon_name, "hold_start=1\n");
  ASSERT_TRUE(daemon);
  {
    kxtest::Captured_Log log("Check_Services_Task");
    EXPECT_FALSE(Check_Services_Task::check_service(daemon_name));
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "QUMADaemonService is stop."));
  }

  // Start pending, then running: keep running.
  ASSERT_TRUE(start_service(*daemon)) << last_error_message();
  // With hold_start set, the service stays in start pending until the .go file is touched below,
  // so the check meets that state without a race.
  Service_Status status = wait_for(*daemon, [](const Service_Status& s) { return s.check_point == 2; });
  ASSERT_EQ(status.current_state, SERVICE_START_PENDING);
  EXPECT_TRUE(Check_Services_Task::check_service(daemon_name));
  touch(daemon_name, ".go");
  wait_for_state(*daemon, SERVICE_RUNNING);
  EXPECT_TRUE(Check_Services_Task::check_service(daemon_name));

  // Stopped again after running.
  ASSERT_TRUE(control_service(*daemon, SERVICE_CONTROL_STOP, status)) << last_error_message();
  // A stop request can return while the service is still shutting down, so the stopped state has
  // to be awaited before the check.
  wait_for_state(*daemon, SERVICE_STOPPED);
  EXPECT_FALSE(Check_Services_Task::check_service(daemon_name));
}

TEST_F(Check_Services_Test, ServiceCheckRunsOneIntervalAfterItsStartAndCallsOnStoppedOnlyForAStoppedService) {
  constexpr int interval_ms = 50;
  struct Case {
    bool installed;
    bool expect_stop;
  } cases[] = {{false, false}, {true, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.installed);
    if (c.installed) install(daemon_name);
    proactor::Proactor loop;
    int stops = 0;
    auto started = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration stopped_after{};
    Check_Services_Task task(
        daemon_name,
        [&] {
          ++stops;
          stopped_after = std::chrono::steady_clock::now() - started;
          // Ends the run as soon as the callback fires, so the 5000 ms below are only an upper
          // limit.
          loop.end_event_loop();
        },
        ACE_Time_Value(0, interval_ms * 1000), &loop);
    task.start();
    EXPECT_EQ(stops, 0);  // nothing at start
    // Without a service the loop runs for 200 ms, four intervals, which gives several checks the
    // chance to call the callback wrongly.
    looptest::run_for(loop, c.expect_stop ? 5000 : 4 * interval_ms);
    task.stop();
    EXPECT_EQ(stops, c.expect_stop ? 1 : 0);
    if (c.expect_stop) {
      // The one millisecond less allows for rounding between the timer and the clock.
      EXPECT_GE(stopped_after, std::chrono::milliseconds(interval_ms - 1));
    }
  }
}
