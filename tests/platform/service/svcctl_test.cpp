// The svcctl tool, run as a program against a registry with real services.
#include "service_fixture.h"

#include <filesystem>
#include <fstream>

using namespace svc;

TEST_F(Service_Test, SvcctlListsQueriesStartsAndStops) {
  auto auto_service = install("alpha", "", SERVICE_AUTO_START);
  auto demand = install("beta");

  struct Step {
    const char* args;
    int exit_code;
    const char* output;
  } steps[] = {
      {"list", 0, "alpha\tstopped\tautomatic\talpha display\nbeta\tstopped\tdemand\tbeta display\n"},
      {"start beta", 0, "beta: running\n"},
      {"start beta", 1, "svcctl: start beta: error 1056: an instance of the service is already running"},
      {"query beta", 0, "state: 4 (running)\nprocess id: "},
      {"query beta", 0, "description: test service beta\nprogram: "},
      {"stop beta", 0, "beta: stopped, exit code 0\n"},
      {"stop beta", 1, "svcctl: stop beta: error 1062"},
      {"query nosuch", 1, "svcctl: query nosuch: error 1060: the service is not installed"},
      {"start ../x", 1, "error 123"},
      {"", 2, "usage: svcctl"},
      {"start", 2, "usage: svcctl"},
      {"list extra", 2, "usage: svcctl"},
      {"restart beta", 2, "usage: svcctl"},
  };
  for (const Step& step : steps) {
    Run run = svcctl(step.args);
    EXPECT_EQ(run.exit_code, step.exit_code) << step.args << "\n" << run.output;
    EXPECT_NE(run.output.find(step.output), std::string::npos) << step.args << "\n" << run.output;
  }
}

TEST_F(Service_Test, SvcctlBootStartsAutomaticServicesOnly) {
  auto auto_service = install("alpha", "", SERVICE_AUTO_START);
  auto demand = install("beta");
  auto disabled = install("gamma", "", SERVICE_DISABLED);
  auto broken = create_service(*scm_, {"delta", "delta", "", "/nonexistent", SERVICE_AUTO_START});

  Run run = svcctl("boot");
  EXPECT_EQ(run.exit_code, 1) << run.output;  // delta cannot start
  EXPECT_NE(run.output.find("alpha: started\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("svcctl: boot delta: error 2"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("beta"), std::string::npos) << run.output;
  EXPECT_EQ(run.output.find("gamma"), std::string::npos) << run.output;
  wait_for_state(*auto_service, SERVICE_RUNNING);
  Service_Status status;
  ASSERT_TRUE(query_service_status(*demand, status));
  EXPECT_EQ(status.current_state, SERVICE_STOPPED);

  ASSERT_TRUE(delete_service(*broken));
  run = svcctl("boot");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "alpha: already running\n");
}

TEST_F(Service_Test, SvcctlStartReportsAServiceThatStopsWhileStarting) {
  auto service = install("alpha", "no_handler=1\n");
  Run run = svcctl("start alpha");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("the service stopped, exit code 1067"), std::string::npos) << run.output;
}

TEST_F(Service_Test, SvcctlReportsAMalformedEntryInListAndGoesOn) {
  auto good = install("alpha");
  std::filesystem::create_directories(root_ + "/beta");
  std::ofstream(root_ + "/beta/config") << "name=beta\n";
  Run run = svcctl("list");
  EXPECT_EQ(run.exit_code, 1);
  EXPECT_NE(run.output.find("alpha\tstopped\tdemand\talpha display\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("beta\terror 1009: the service registry is corrupt"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("'display_name' is missing"), std::string::npos) << run.output;
}
