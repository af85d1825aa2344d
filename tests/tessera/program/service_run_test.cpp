// The program run as the service: start-up progress, running, the ways it stops.
#include "program_fixture.h"

#include "platform/service/service_manager.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

using namespace svc;

namespace {

// Runs the program as an installed service and checks how it starts and ends: by a stop control,
// by SIGTERM, through missing settings, or because another service is stopped. Each test installs
// with "-i", starts the service, waits for a state, then compares the reported statuses with a
// list built here. The list builders share one text form, so a run is compared entry by entry. The
// stop test also searches the log for milestones, which ties the reports to the steps between
// them.
std::vector<std::string> start_progress(int last_check_point) {
  std::vector<std::string> statuses;
  for (int cp = 1; cp <= last_check_point; ++cp) statuses.push_back("start pending " + std::to_string(cp));
  return statuses;
}

// What a started service reports from its start to the stopped state after a stop request or
// a stopped daemon service (`by_control`: the control handler reported stop pending first).
std::vector<std::string> full_run(bool by_control) {
  std::vector<std::string> statuses = start_progress(26);
  statuses.push_back("running 0");
  // The handler's report comes before the shutdown steps count from 0, so "stop pending 1" appears
  // twice in a controlled stop.
  if (by_control) statuses.push_back("stop pending 1");
  for (const char* s : {"stop pending 0", "stop pending 1", "stop pending 2", "stopped 0 exit 0"}) statuses.push_back(s);
  return statuses;
}

// Milestones of the service's log (messages and status reports) in the order that start-up
// and shutdown take their steps.
const char* const start_and_stop_milestones[] = {
    "current dir: ",
    "register Service ctrl handler. ",
    "service status: start pending, check point 1,",
    "init winsock. ",
    "service status: start pending, check point 3,",
    "load config. ",
    "service status: start pending, check point 6,",
    "service status: start pending, check point 9,",
    "load from seedfiles.dat",
    "total seedfile count: ",
    "service status: start pending, check point 14,",
    "service status: start pending, check point 26,",
    "acct service is running. ",
    "service status: running, check point 0,",
    "try to stop QUMAPublishServer step 1....:",
    "service status: stop pending, check point 0,",
    "try to stop QUMAPublishServer step 2 ....:",
    "service status: stop pending, check point 1,",
    "stoped 1 ", "stoped 2 ", "stoped 3 ", "stoped 4 ", "stoped 5 ", "stoped 6 ", "stoped 7 ", "stoped 8 ",
    "try to stop QUMAPublishServer  step 3 ....:",
    "service status: stop pending, check point 2,",
    "stoped 9 ", "stoped 10 ",
    "service status: stopped, check point 0,",
};

// The first milestone that the text lacks after the ones before it; empty when all are there in
// order.
std::string first_out_of_order(const std::string& text) {
  std::string::size_type at = 0;
  for (const char* milestone : start_and_stop_milestones) {
    // Searching from the end of the previous match makes order count: the handler's early "stop
    // pending, check point 1," cannot stand in for the one due after step 2. The closing comma or
    // space in a milestone keeps "check point 1," from matching 14 and "stoped 1 " from matching
    // "stoped 10 ".
    at = text.find(milestone, at);
    if (at == std::string::npos) return milestone;
    at += std::string(milestone).size();
  }
  return "";
}

}  // namespace

TEST_F(Program_Test, StartsThroughCheckPointsOneToTwentySixRunsAndStopsInOrderOnAStopOrASignal) {
  // The step lines of the service are DEBUG lines.
  {
    std::ifstream shipped(tree_ + "/conf/log4c_seedhost.properties");
    std::string properties(std::istreambuf_iterator<char>(shipped), {});
    // The leading newline keeps the added setting on its own line even if the shipped text does
    // not end with one.
    write("conf/log4c_seedhost.properties", properties + "\nlog4cplus.logger.seedhost=DEBUG\n");
  }
  ASSERT_FALSE(std::filesystem::exists(tree_ + "/dat/monitor.dat"));  // the console's file is optional
  struct Case {
    const char* how;
    int signal;  // 0: the stop control
  } cases[] = {{"stop control", 0}, {"SIGTERM", SIGTERM}};
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = publish_service();
  ASSERT_TRUE(service);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.how);
    // Milestones left by the previous case would otherwise satisfy the search for this one.
    remove("log/seedhost.log");
    ASSERT_TRUE(start_service(*service)) << last_error_message();
    Service_Status status = wait_for_state(*service, SERVICE_RUNNING);
    EXPECT_EQ(status.controls_accepted, 7u);
    // Kept now because later calls overwrite status, while the signal and the process check still
    // need the id.
    pid_t pid = static_cast<pid_t>(status.process_id);
    if (c.signal == 0) {
      ASSERT_TRUE(control_service(*service, SERVICE_CONTROL_STOP, status)) << last_error_message();
      EXPECT_EQ(status.current_state, SERVICE_STOP_PENDING);
      EXPECT_EQ(status.check_point, 1u);
    } else {
      ASSERT_EQ(::kill(pid, c.signal), 0);
    }
    status = wait_for_state(*service, SERVICE_STOPPED);
    EXPECT_EQ(status.win32_exit_code, 0u);
    EXPECT_EQ(status.service_specific_exit_code, 0u);
    EXPECT_TRUE(process_ended(pid));
    // Exact equality, so a skipped, repeated or extra report fails. Both ways of stopping expect
    // 32 entries: 26 start, one running, four stop pending and one stopped.
    EXPECT_EQ(reported_statuses(), full_run(true));
    const std::string text = log();
    EXPECT_EQ(first_out_of_order(text), "");
  }
}

TEST_F(Program_Test, MissingMainSettingsStopTheStartWithTenThousandAndTwoAfterCheckPointThree) {
  remove("conf/seedhost.conf");
  ASSERT_EQ(tessera("-i").exit_code, 0);
  Run run = tessera("-s");
  EXPECT_EQ(run.output, "start Service...\nOpened Service Control Manager...\nerror happen when start service!\n");
  auto service = publish_service();
  ASSERT_TRUE(service);
  Service_Status status = wait_for_state(*service, SERVICE_STOPPED);
  EXPECT_EQ(status.win32_exit_code, 10002u);
  // Reports 1, 2 and 3 must come before the stop, with no running entry, since the settings load
  // after check point 3.
  std::vector<std::string> expected = start_progress(3);
  expected.push_back("stopped 0 exit 10002");
  EXPECT_EQ(reported_statuses(), expected);
}

TEST_F(Program_Test, StoppedDaemonServiceEndsThePublishServiceAtItsCheckAfterAboutTwentySeconds) {
  install("QUMADaemonService");  // installed, never started: stopped
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = publish_service();
  ASSERT_TRUE(service);
  ASSERT_TRUE(start_service(*service)) << last_error_message();
  Service_Status status = wait_for_state(*service, SERVICE_RUNNING);
  auto running_since = std::chrono::steady_clock::now();
  status = wait_long(*service, std::chrono::seconds(45),
                     [](const Service_Status& s) { return s.current_state == SERVICE_STOPPED; });
  auto ran_for = std::chrono::steady_clock::now() - running_since;
  EXPECT_EQ(status.win32_exit_code, 0u);
  // The clock starts only once the test has seen the running state, so the measured time can fall
  // a little short of twenty seconds.
  EXPECT_GE(ran_for, std::chrono::seconds(19));
  // No control arrives here, so the list goes from "running 0" straight to "stop pending 0".
  EXPECT_EQ(reported_statuses(), full_run(false));
  // The exit code is 0 as in an ordinary stop, so the log line is what shows the cause.
  EXPECT_NE(log().find("QUMADaemonService is stop."), std::string::npos);
}
