/*
 * Runs an installed service through start, refused second start and stop, using the results of
 * posted requests and the state the service manager reports.
 */
#include "worker_fixture.h"

#include "service_fixture.h"
#include "tests/support/loopback_sockets.h"

#include <gtest/gtest.h>

namespace {

// Requests 0 and 1 drive the daemon service through the service manager.
class DaemonRequests : public Service_Test, public workertest::Worker_Fixture {};

// Request 1 completes only after the stop, so the state is queried once without waiting; the start
// is followed by a wait.
TEST_F(DaemonRequests, StartAndStopTheDaemonService) {
  auto service = install("QUMADaemonService", "start_checkpoints=2\nwait_hint=1000\n");
  ASSERT_TRUE(service);
  start_worker(kxtest::closed_port());
  EXPECT_EQ(run(0), 0);
  EXPECT_EQ(wait_for_state(*service, svc::SERVICE_RUNNING).current_state, svc::SERVICE_RUNNING);
  EXPECT_EQ(run(0), 1) << "a running service cannot be started";
  EXPECT_EQ(run(1), 0);
  svc::Service_Status status;
  ASSERT_TRUE(svc::query_service_status(*service, status));
  EXPECT_EQ(status.current_state, svc::SERVICE_STOPPED);
}

}  // namespace
