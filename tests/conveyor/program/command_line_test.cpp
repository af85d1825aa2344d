// The program as its own service-management tool: one action a run, its exit code and its
// ACE log lines.
#include "conveyor_fixture.h"

#include <gtest/gtest.h>

namespace {

constexpr const char* usage = "Usage: conveyor -in -r -s -k -tn -d\n";

}  // namespace

TEST_F(Conveyor_Test, BadCommandLinesShowTheUsageAndTouchNothing) {
  for (const char* args : {"-z", "-i 0", "-i x", "-i 2x", "-t 0", "-t", "-s -k", "-k -s"}) {
    SCOPED_TRACE(args);
    Run run = conveyor(args);
    EXPECT_EQ(run.exit_code, 1);
    EXPECT_NE(run.output.find(usage), std::string::npos) << run.output;
    EXPECT_FALSE(data_service());
  }
}

TEST_F(Conveyor_Test, EachOptionPerformsItsOneAction) {
  struct Step {
    const char* args;
    int exit_code;
    const char* line;
    std::uint32_t start_type;  // of the installed service; 0: not installed
    std::uint32_t state;       // 0: not checked
  };
  const Step steps[] = {
      {"-i 2 -r", 0, "Couldn't start service: ", 0, 0},  // neither install nor removal: the manager run
      {"", 0, "Couldn't start service: ", 0, 0},
      {"-k", 255, "stop: ", 0, 0},
      {"-i 5", 255, "insert: ", 0, 0},
      {"-i", 0, "service install complete.\n", 3, svc::SERVICE_STOPPED},
      {"-i", 255, "insert: ", 3, 0},
      {"-t 2", 0, "service set startup 2.\n", 2, 0},
      {"-t 9", 255, "set startup: ", 2, 0},
      {"-s", 0, "service start.\n", 2, svc::SERVICE_RUNNING},
      {"-s", 255, "start: ", 2, svc::SERVICE_RUNNING},
      {"-k", 0, "service killed.\n", 2, svc::SERVICE_STOPPED},
      {"-r", 0, "service remove complete.\n", 0, 0},
      {"-r", 255, "remove: ", 0, 0},
      {"-i 2", 0, "service install complete.\n", 2, 0},
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.args);
    Run run = conveyor(step.args);
    EXPECT_EQ(run.exit_code, step.exit_code);
    EXPECT_NE(run.output.find(step.line), std::string::npos) << run.output;
    auto service = data_service();
    ASSERT_EQ(service != nullptr, step.start_type != 0);
    if (!service) continue;
    svc::Service_Config config;
    ASSERT_TRUE(svc::query_service_config(*service, config));
    EXPECT_EQ(config.start_type, step.start_type);
    EXPECT_EQ(config.program, tree_ + "/bin/conveyor");
    EXPECT_EQ(config.display_name, "QUMA Data Transmission Service");
    EXPECT_EQ(config.description, "TovrinQUMA数据传输服务");
    svc::Service_Status status;
    ASSERT_TRUE(svc::query_service_status(*service, status));
    // A start or stop waits for its state only while the service shows progress within its wait
    // hint: on a busy machine the program can return before, and the state comes a little later.
    if (step.state != 0 && status.current_state != step.state) {
      EXPECT_EQ(wait_for_state(*service, step.state).current_state, step.state);
    }
  }
}
