/*
 * Checks the functions that start, stop and query a service, using services that the fixture
 * installs. Start and stop return only when the service has reached its final state, which the
 * tests confirm with a query or by timing the call. The two are not symmetric: starting a running
 * service fails, while stopping a stopped one succeeds at once.
 */
#include "lookout/core/service_control.h"

#include "service_fixture.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>

namespace {

constexpr const char* k_daemon = "QUMADaemonService";

class DaemonControlTest : public Service_Test {};

TEST_F(DaemonControlTest, StartWaitsForRunningAndASecondStartFails) {
  ASSERT_TRUE(install(k_daemon, "start_checkpoints=3\nwait_hint=1000\n"));
  EXPECT_TRUE(start_service(k_daemon, false));
  svc::Service_Status status;
  ASSERT_TRUE(query_service_status(k_daemon, status, false));
  // start_service has only just returned, so finding the service running here means the call
  // waited for it and did not merely request the start.
  EXPECT_EQ(status.current_state, svc::SERVICE_RUNNING);

  const auto before = std::chrono::steady_clock::now();
  EXPECT_FALSE(start_service(k_daemon, false)) << "already running (1056) counts as a failure";
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::seconds(5)) << "without polling";

  EXPECT_TRUE(stop_service(k_daemon, false));
  ASSERT_TRUE(query_service_status(k_daemon, status, false));
  EXPECT_EQ(status.current_state, svc::SERVICE_STOPPED);
}

TEST_F(DaemonControlTest, StopOfAStopPendingServiceOnlyWaits) {
  // This setting keeps the service in its pending stop until the .release file is touched below.
  auto service = install(k_daemon, "hold_stop=1\n");
  ASSERT_TRUE(service);
  ASSERT_TRUE(start_service(k_daemon, false));
  svc::Service_Status status;
  // The stop is sent directly because stop_service would block this thread until the service had
  // stopped, and the release comes from this same thread.
  ASSERT_TRUE(svc::control_service(*service, svc::SERVICE_CONTROL_STOP, status)) << svc::last_error_message();
  wait_for_state(*service, svc::SERVICE_STOP_PENDING);

  auto stopped = std::async(std::launch::async, [] { return stop_service(k_daemon, false); });
  // A timeout is the wanted result: the call is still waiting 700 ms later, having neither failed
  // nor returned early.
  EXPECT_EQ(stopped.wait_for(std::chrono::milliseconds(700)), std::future_status::timeout);
  touch(k_daemon, ".release");
  EXPECT_TRUE(stopped.get());
  // The inner find gives the first stop record, and searching from one character later finds a
  // second, which would mean that stop_service sent its own control.
  EXPECT_EQ(events(k_daemon).find("control 1", events(k_daemon).find("control 1") + 1), std::string::npos)
      << "no second stop control:\n" << events(k_daemon);
}

TEST_F(DaemonControlTest, StopOfAStoppedServiceIsTrueAtOnce) {
  ASSERT_TRUE(install(k_daemon));
  const auto before = std::chrono::steady_clock::now();
  EXPECT_TRUE(stop_service(k_daemon, false));
  EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
}

TEST_F(DaemonControlTest, UnknownServiceIsFalseWithTheStderrLine) {
  svc::Service_Status status;
  testing::internal::CaptureStderr();
  EXPECT_FALSE(start_service("NoSuchService", false));
  EXPECT_FALSE(stop_service("NoSuchService", false));
  EXPECT_FALSE(query_service_status("NoSuchService", status, false));
  const std::string err = testing::internal::GetCapturedStderr();
  // Only the start writes the line when quiet.
  EXPECT_EQ(err, "OpenService Fails! error_code: 1060\n");
  // A null name also gives false. Capturing has ended by now, so whatever this call prints is not
  // compared.
  EXPECT_FALSE(start_service(nullptr, false));
}

}  // namespace
