// The svcctl tool, run as a program against a registry with real services.
#include "service_fixture.h"
#include "tests/support/wait_for.h"

#include <signal.h>

#include <filesystem>
#include <fstream>
#include <future>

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
  EXPECT_NE(run.output.find("alpha: started, running\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("boot: 1 started, 0 already running, 2 with automatic start in " + root_),
            std::string::npos) << run.output;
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
  EXPECT_EQ(run.output, "alpha: already running\nboot: 0 started, 1 already running, 1 with automatic start in " +
                            root_ + "\n");
}

TEST_F(Service_Test, SvcctlStopRightAfterBootFindsTheServiceRunning) {
  auto service = install("alpha", "start_checkpoints=3\n", SERVICE_AUTO_START);
  Run run = svcctl("boot");
  ASSERT_EQ(run.exit_code, 0) << run.output;
  run = svcctl("stop alpha");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "alpha: stopped, exit code 0\n");
}

TEST_F(Service_Test, SvcctlStopAutomaticStopsWhatBootStarted) {
  auto automatic = install("alpha", "", SERVICE_AUTO_START);
  auto stopped = install("beta", "", SERVICE_AUTO_START);
  auto demand = install("gamma");
  ASSERT_EQ(svcctl("boot").exit_code, 0);
  ASSERT_EQ(svcctl("stop beta").exit_code, 0);
  ASSERT_TRUE(start_service(*demand));
  wait_for_state(*demand, SERVICE_RUNNING);

  Run run = svcctl("stop-automatic");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "alpha: stopped, exit code 0\n");
  Service_Status status;
  ASSERT_TRUE(query_service_status(*demand, status));
  EXPECT_EQ(status.current_state, SERVICE_RUNNING);
}

TEST_F(Service_Test, SvcctlConfigSetsTheStartTypeThatQueryShows) {
  auto service = install("alpha");
  struct Case {
    const char* args;
    int exit_code;
    const char* output;
    const char* query;  // the start type line of a query afterwards
  } cases[] = {
      {"config alpha start=auto", 0, "alpha: start type automatic\n", "start type: 2 (automatic)\n"},
      {"config alpha start=disabled", 0, "alpha: start type disabled\n", "start type: 4 (disabled)\n"},
      {"config alpha start= demand", 0, "alpha: start type demand\n", "start type: 3 (demand)\n"},
      {"config alpha start=boot", 2, "start type 'boot' is not auto, demand or disabled", "start type: 3 (demand)\n"},
      {"config alpha start=", 2, "usage: svcctl", "start type: 3 (demand)\n"},
      {"config alpha auto", 2, "usage: svcctl", "start type: 3 (demand)\n"},
      {"config nosuch start=auto", 1, "svcctl: config nosuch: error 1060", "start type: 3 (demand)\n"},
  };
  for (const Case& c : cases) {
    Run run = svcctl(c.args);
    EXPECT_EQ(run.exit_code, c.exit_code) << c.args << "\n" << run.output;
    EXPECT_NE(run.output.find(c.output), std::string::npos) << c.args << "\n" << run.output;
    run = svcctl("query alpha");
    EXPECT_NE(run.output.find(c.query), std::string::npos) << c.args << "\n" << run.output;
  }
  ASSERT_EQ(svcctl("config alpha start=auto").exit_code, 0);
  EXPECT_NE(svcctl("boot").output.find("alpha: started, running\n"), std::string::npos);
}

TEST_F(Service_Test, SvcctlListAndQueryCreateNothing) {
  // An empty registry stays empty; a missing one is not made.
  for (const std::string args : {"list", "query alpha"}) {
    Run run = svcctl(args);
    EXPECT_EQ(run.exit_code, args == "list" ? 0 : 1) << args << "\n" << run.output;
    EXPECT_TRUE(std::filesystem::is_empty(root_)) << args;
  }
  const std::string missing = dir_ + "/missing";
  Run run = run_command("SVCCTL_ROOT=" + missing + " " + SVCCTL_PROGRAM + " list");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_EQ(run.output, "");
  run = run_command("SVCCTL_ROOT=" + missing + " " + SVCCTL_PROGRAM + " query alpha");
  EXPECT_EQ(run.exit_code, 1) << run.output;
  EXPECT_NE(run.output.find("error 1060"), std::string::npos) << run.output;
  EXPECT_FALSE(std::filesystem::exists(missing));

  // A service that died without reporting stopped reads as stopped (1067); a query leaves its
  // files as they were.
  auto service = install("alpha", "", SERVICE_DEMAND_START);
  ASSERT_TRUE(start_service(*service));
  wait_for_state(*service, SERVICE_RUNNING);
  Service_Status status;
  ASSERT_TRUE(query_service_status(*service, status));
  ::kill(static_cast<pid_t>(status.process_id), SIGKILL);
  ASSERT_TRUE(process_ended(static_cast<pid_t>(status.process_id)));
  std::ifstream before_in(root_ + "/alpha/status");
  const std::string before((std::istreambuf_iterator<char>(before_in)), {});
  run = svcctl("query alpha");
  EXPECT_NE(run.output.find("state: 1 (stopped)\n"), std::string::npos) << run.output;
  EXPECT_NE(run.output.find("win32 exit code: 1067\n"), std::string::npos) << run.output;
  std::ifstream after_in(root_ + "/alpha/status");
  EXPECT_EQ(std::string((std::istreambuf_iterator<char>(after_in)), {}), before);
}

TEST_F(Service_Test, SvcctlStopDuringStartPendingWaitsAndEndsStopped) {
  auto service = install("alpha", "hold_start=1\n");
  ASSERT_TRUE(start_service(*service));
  wait_for_state(*service, SERVICE_START_PENDING);
  const std::string out = dir_ + "/stop.out";
  auto stopping = std::async(std::launch::async, [&] { return svcctl("stop alpha > " + out); });
  ASSERT_TRUE(kxtest::wait_for([&] {
    std::ifstream in(out);
    return std::string((std::istreambuf_iterator<char>(in)), {}).find("start pending, waiting") != std::string::npos;
  }));
  touch("alpha", ".go");
  Run run = stopping.get();
  EXPECT_EQ(run.exit_code, 0) << run.output;
  std::ifstream in(out);
  const std::string printed((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(printed.find("alpha: stopped, exit code 0\n"), std::string::npos) << printed << run.output;
  EXPECT_EQ(wait_for_state(*service, SERVICE_STOPPED).win32_exit_code, 0u);
}

TEST_F(Service_Test, SvcctlHelpNamesEveryCommandAndTheRegistry) {
  for (const char* args : {"--help", "-h"}) {
    Run run = svcctl(args);
    EXPECT_EQ(run.exit_code, 0) << run.output;
    for (const std::string& text : std::vector<std::string>{"svcctl list", "svcctl query NAME", "svcctl start NAME", "svcctl stop NAME",
                                    "svcctl config NAME start=auto|demand|disabled", "svcctl boot",
                                    "svcctl stop-automatic", "SVCCTL_ROOT",
                                    "registry folder: " + root_, "/var/lib/svcctl"})
      EXPECT_NE(run.output.find(text), std::string::npos) << args << ": " << text << "\n" << run.output;
  }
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
