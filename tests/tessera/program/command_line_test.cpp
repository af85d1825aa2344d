// The program as its own service-management tool: what it prints in each case.
#include "program_fixture.h"

#include "platform/service/service_manager.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace {

// Follows the heading of a command once the service manager has opened; anything the command finds
// out about the service comes after it.
constexpr const char* opened = "Opened Service Control Manager...\n";
constexpr const char* not_installed = "OpenService Fails!:1060\n";

}  // namespace

// The steps share one registry and depend on their order, since each starts from the state the
// previous one left. Output is compared as a whole, so the wording must match to the letter,
// spelling included.
TEST_F(Program_Test, CommandLinePrintsWhatHappensInEachCaseAndAlwaysExitsZero) {
  struct Step {
    const char* args;
    std::string output;
  };
  const std::string install = std::string("Installing QUMAPublishServer ...\n") + opened;
  const std::string start = std::string("start Service...\n") + opened;
  const std::string stop = std::string("stop Service...\n") + opened;
  const std::string remove = std::string("Removing Service...\n") + opened;
  const std::string stopping = "Service currently active.  Stopping service...\n";
  const std::string no_dispatcher = "StartServiceCtrlDispatcher fails!:1063\n";
  // Both letter cases of a switch are accepted. No argument, or anything beyond a single switch as
  // in "-i extra", makes the program try to run as a service, which fails with 1063 outside the
  // service manager. The last step leaves nothing installed, which the display name check below
  // relies on.
  const Step steps[] = {
      {"-x", ""},
      {"-k", stop + not_installed},
      {"-r", remove + not_installed},
      {"-s", start + not_installed},
      {"", no_dispatcher},
      {"-i extra", no_dispatcher},
      {"-I", install + "Service successfully installed.\n"},
      {"-i", install + "QUMAPublishServer sever has installed!\n"},
      {"-K", stop + "service has stoped\n"},  // stopped already: no stop control
      {"-s", start + "start service success\n"},
      {"-S", start + "the service is already on runing.\n"},
      {"-k", stop + stopping + "service has stoped\n"},
      {"-r", remove + "Service successfully removed.\n"},  // stopped: deleted at once
      {"-i", install + "Service successfully installed.\n"},
      {"-s", start + "start service success\n"},
      {"-R", remove + stopping + "Service successfully removed.\n"},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.args);
    Run run = tessera(step.args);
    EXPECT_EQ(run.exit_code, 0);
    EXPECT_EQ(run.output, step.output);
  }

  // Another service already holds the display name.
  ASSERT_TRUE(svc::create_service(*scm_, {"Other", "QUMA Publish Service", "", "/bin/true", 3}))
      << svc::last_error_message();
  Run run = tessera("-i");
  EXPECT_EQ(run.output,
            install + "already exsist a servers named :QUMAPublishServer,please remove it before install this service\n");
}

TEST_F(Program_Test, InstallRecordsTheServiceAsTheProgramOfThisTree) {
  // Exit code 0 proves little, as failed commands return it too; opening the service below is what
  // shows that it was installed.
  ASSERT_EQ(tessera("-i").exit_code, 0);
  auto service = publish_service();
  ASSERT_TRUE(service);
  svc::Service_Config config;
  ASSERT_TRUE(svc::query_service_config(*service, config));
  EXPECT_EQ(config.display_name, "QUMA Publish Service");
  EXPECT_EQ(config.description, "TovrinQUMA发行服务");
  // The path carries no arguments, so a start from the registry takes the same route as the empty
  // command line.
  EXPECT_EQ(config.program, tree_ + "/bin/tessera");
  EXPECT_EQ(config.start_type, svc::SERVICE_DEMAND_START);
}

TEST_F(Program_Test, UnusableRegistryIsReportedWithTheErrorCode) {
  // A regular file stands where a directory is needed, so the registry path below it can neither
  // exist nor be created, whatever rights the test runs with.
  std::ofstream(dir_ + "/plain-file") << "x";
  ::setenv("SVCCTL_ROOT", (dir_ + "/plain-file/registry").c_str(), 1);
  struct Case {
    const char* args;
    const char* pattern;
  } cases[] = {
      {"-i", "Installing QUMAPublishServer \\.\\.\\.\nOpenSCManager fails!:[0-9]+\n"},
      {"-r", "Removing Service\\.\\.\\.\nOpenSCManager Fails!:[0-9]+\n"},
      {"-k", "stop Service\\.\\.\\.\nOpenSCManager Fails!:[0-9]+\n"},
      {"-s", "start Service\\.\\.\\.\nOpenSCManager Fails!:[0-9]+\n"},
  };
  for (const auto& c : cases) {
    Run run = tessera(c.args);
    EXPECT_EQ(run.exit_code, 0);
    // regex_match has to cover the whole output, so a success line after the error would fail the
    // case. Only the digits of the error code are left open.
    EXPECT_TRUE(std::regex_match(run.output, std::regex(c.pattern))) << c.args << ":\n" << run.output;
  }
}
