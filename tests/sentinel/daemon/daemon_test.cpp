// sentinel with test services in the places of the data transmission and publish services.
#include "daemon_fixture.h"

#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

constexpr const char* data = "VEDEVADerezur";
constexpr const char* publish = "QUMAPublishService";

}  // namespace

TEST_F(Daemon_Test, BareInstallGivesAutomaticStart) {
  Run run = sentinel("-i");
  EXPECT_EQ(run.exit_code, 0) << run.output;
  EXPECT_NE(run.output.find("service install complete.\n"), std::string::npos) << run.output;
  auto daemon = service("QUMADaemonService");
  ASSERT_TRUE(daemon);
  svc::Service_Config config;
  ASSERT_TRUE(svc::query_service_config(*daemon, config));
  EXPECT_EQ(config.start_type, svc::SERVICE_AUTO_START);
  EXPECT_EQ(config.display_name, "QUMA Daemon Service");
  EXPECT_EQ(config.description, "TovrinQUMA守护服务");
  EXPECT_EQ(config.program, tree_ + "/bin/sentinel");
}

// Without its property file sentinel logs nothing through log4cplus; its ACE log has it all.
TEST_F(Daemon_Test, StartsWhatIsStoppedLeavesWhatRunsAndStopsThePublishServiceFirst) {
  std::filesystem::remove(tree_ + "/conf/daemon_prop.conf");
  install(data);
  auto publish_service = install(publish);
  ASSERT_TRUE(svc::start_service(*publish_service));
  const std::uint32_t publish_pid = wait_for_state(*publish_service, svc::SERVICE_RUNNING).process_id;

  auto daemon = start_daemon();
  ASSERT_TRUE(daemon);
  ASSERT_TRUE(wait_for_text("log/daemon_ace.log", "Logger_Service::init", std::chrono::seconds(20)));
  // The start does not wait for the running state (its limit is the stopped service's wait hint).
  wait_for_state(*service(data), svc::SERVICE_RUNNING);
  EXPECT_EQ(status_of(publish).process_id, publish_pid) << "a running service is left alone";
  std::string ace = read("log/daemon_ace.log");
  EXPECT_TRUE(kxtest::in_order(ace, {"svc start\n", "start with scm\n", "VEDEVADerezur.state=1\n", "VEDEVADerezur start.\n",
                             "QUMAPublishService.state=4\n", "Logger_Service::init\n"}));
  EXPECT_EQ(ace.find("QUMAPublishService start."), std::string::npos);

  stop_daemon(*daemon);
  // The stops do not wait for the stopped state either (a running service's wait hint is 0).
  wait_for_state(*service(data), svc::SERVICE_STOPPED);
  wait_for_state(*service(publish), svc::SERVICE_STOPPED);
  // The main thread says so after the stopped state was reported.
  EXPECT_TRUE(wait_for_text("log/daemon_ace.log", ": Service stopped.\n", std::chrono::seconds(20)));
  EXPECT_TRUE(kxtest::in_order(read("log/daemon_ace.log"),
                       {"Service control stop requested\n", "QUMAPublishService.state=4\n", "QUMAPublishService stop.\n",
                        "VEDEVADerezur.state=4\n", "VEDEVADerezur stop.\n", "Logger_Service::fini\n", "Shutting down\n",
                        ": Service stopped.\n"}));
  EXPECT_NE(events(data).find("control 1"), std::string::npos);
  EXPECT_NE(events(publish).find("control 1"), std::string::npos);

  // Again, both stopped at the start; the data service then stopped by hand before the daemon
  // service stops: it gets no stop.
  daemon = start_daemon();
  ASSERT_TRUE(daemon);
  ASSERT_TRUE(wait_for_text("log/daemon_ace.log", "Logger_Service::init", std::chrono::seconds(20)));
  ace = read("log/daemon_ace.log");
  EXPECT_TRUE(kxtest::in_order(ace, {"VEDEVADerezur.state=1\n", "VEDEVADerezur start.\n", "QUMAPublishService.state=1\n",
                             "QUMAPublishService start.\n"}));
  wait_for_state(*service(publish), svc::SERVICE_RUNNING);
  auto data_service = service(data);
  wait_for_state(*data_service, svc::SERVICE_RUNNING);
  svc::Service_Status status;
  ASSERT_TRUE(svc::control_service(*data_service, svc::SERVICE_CONTROL_STOP, status));
  wait_for_state(*data_service, svc::SERVICE_STOPPED);
  stop_daemon(*daemon);
  ace = read("log/daemon_ace.log");
  EXPECT_TRUE(kxtest::in_order(ace, {"QUMAPublishService stop.\n", "VEDEVADerezur.state=1\n", "Shutting down\n"}));
  EXPECT_EQ(ace.find("VEDEVADerezur stop."), std::string::npos);

  EXPECT_EQ(kxtest::files_in(tree_ + "/log"), std::vector<std::string>{"daemon_ace.log"});
}

TEST_F(Daemon_Test, RestartsAServiceStoppedByHandAndWarnsOfOneNotInstalled) {
  install(data);
  auto daemon = start_daemon();
  ASSERT_TRUE(daemon);
  // The first check runs as the periodic service starts, before the event loop.
  ASSERT_TRUE(wait_for_text("log/sentinel.log", "can not get QUMAPublishService.state", std::chrono::seconds(20)));
  std::string log = read("log/sentinel.log");
  EXPECT_TRUE(kxtest::in_order(log, {"TRACE Check_Services_Task - exec_task", "TRACE Check_Services_Task - VEDEVADerezur.state=",
                             "TRACE Check_Services_Task - QUMAPublishService.state=0",
                             "WARN  Check_Services_Task - can not get QUMAPublishService.state"}));
  EXPECT_TRUE(kxtest::in_order(read("log/daemon_ace.log"), {"can not get QUMAPublishService.state.\n"}));

  auto data_service = service(data);
  wait_for_state(*data_service, svc::SERVICE_RUNNING);
  const std::uint32_t old_pid = status_of(data).process_id;
  svc::Service_Status status;
  ASSERT_TRUE(svc::control_service(*data_service, svc::SERVICE_CONTROL_STOP, status));
  wait_for_state(*data_service, svc::SERVICE_STOPPED);
  // The next check, at most 20 s later, starts it again.
  ASSERT_TRUE(wait_for_text("log/sentinel.log", "DEBUG Check_Services_Task - VEDEVADerezur start.", std::chrono::seconds(30)));
  log = read("log/sentinel.log");
  EXPECT_TRUE(kxtest::in_order(log, {"WARN  Check_Services_Task - VEDEVADerezur is stop. need start.",
                             "DEBUG Check_Services_Task - VEDEVADerezur start."}));
  svc::Service_Status again = wait_for_state(*data_service, svc::SERVICE_RUNNING);
  EXPECT_NE(again.process_id, old_pid);
  // The same check then looks at the publish service; its warning follows the start.
  EXPECT_TRUE(kxtest::wait_for(
      [&] {
        return kxtest::occurrences(read("log/sentinel.log"),
                                   "WARN  Check_Services_Task - can not get QUMAPublishService.state") >= 2;
      },
      std::chrono::seconds(20)));
  EXPECT_EQ(status_of("QUMADaemonService").current_state, svc::SERVICE_RUNNING);

  stop_daemon(*daemon);
  EXPECT_EQ(kxtest::occurrences(read("log/daemon_ace.log"), "can not get QUMAPublishService.state.\n"), 2);
  wait_for_state(*data_service, svc::SERVICE_STOPPED);
}
