// The whole system in one install tree: sentinel keeps conveyor and tessera running, restarts
// them after a kill, stops them in order, and they stop themselves when sentinel is gone.
#include "program_fixture.h"

#include "tests/support/loopback_sockets.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

constexpr auto step_limit = std::chrono::seconds(30);

bool lines_in_order(const std::string& text, const std::string& first, const std::string& second) {
  auto a = text.find(first);
  return a != std::string::npos && text.find(second, a) != std::string::npos;
}

}  // namespace

class System_Test : public Program_Test {
 protected:
  void SetUp() override {
    Program_Test::SetUp();
    using Program = std::pair<const char*, const char*>;
    for (const auto& [program, name] : {Program{CONVEYOR_PROGRAM, "conveyor"}, Program{SENTINEL_PROGRAM, "sentinel"}}) {
      std::error_code ec;
      fs::create_hard_link(program, tree_ + "/bin/" + name, ec);
      if (ec) fs::copy_file(program, tree_ + "/bin/" + name);
    }
    for (const char* file : {"dt_services.conf", "dt_prop.conf", "daemon_services.conf", "daemon_prop.conf"})
      fs::copy_file(std::string(KX_STAGE_DIR) + "/conf/" + file, tree_ + "/conf/" + file);
    write("conf/settings.conf", "[P2P_Server]\nport=#" + std::to_string(kxtest::closed_port()) + "\n");
  }

  std::unique_ptr<svc::Service> open(const char* name) {
    auto service = svc::open_service(*scm_, name);
    EXPECT_TRUE(service) << name << ": " << svc::last_error_message();
    return service;
  }

  std::uint32_t wait_running(svc::Service& service, std::uint32_t other_than_pid = 0) {
    return wait_long(service, step_limit, [&](const svc::Service_Status& s) {
             return s.current_state == svc::SERVICE_RUNNING && s.process_id != other_than_pid;
           }).process_id;
  }

  void wait_stopped(svc::Service& service) {
    wait_long(service, step_limit, [](const svc::Service_Status& s) { return s.current_state == svc::SERVICE_STOPPED; });
  }

  std::string read(const std::string& rel) const {
    std::ifstream in(tree_ + "/" + rel);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
};

TEST_F(System_Test, SentinelKeepsBothServicesRunningStopsThemInOrderAndTheyEndWithIt) {
  for (const char* program : {"tessera -i", "conveyor -i", "sentinel -i"}) {
    Run run = run_command(tree_ + "/bin/" + program);
    ASSERT_EQ(run.exit_code, 0) << program << ": " << run.output;
  }
  auto daemon = open("QUMADaemonService");
  auto data = open("VEDEVADerezur");
  auto publish = open("QUMAPublishService");
  ASSERT_TRUE(daemon && data && publish);

  Run start = svcctl("start QUMADaemonService");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  std::uint32_t data_pid = wait_running(*data);
  std::uint32_t publish_pid = wait_running(*publish);

  // Killed, each runs again with a new process at the next check.
  ASSERT_EQ(::kill(static_cast<pid_t>(data_pid), SIGKILL), 0);
  ASSERT_EQ(::kill(static_cast<pid_t>(publish_pid), SIGKILL), 0);
  data_pid = wait_running(*data, data_pid);
  publish_pid = wait_running(*publish, publish_pid);

  // Stopped, sentinel stops the publish service, then the data transmission service.
  Run stop = svcctl("stop QUMADaemonService");
  EXPECT_EQ(stop.exit_code, 0) << stop.output;
  wait_stopped(*daemon);
  wait_stopped(*publish);
  wait_stopped(*data);
  EXPECT_TRUE(lines_in_order(read("log/daemon_ace.log"), "QUMAPublishService stop.\n", "VEDEVADerezur stop.\n"))
      << read("log/daemon_ace.log");

  // Killed itself, sentinel reads as stopped: both services stop themselves at their check.
  start = svcctl("start QUMADaemonService");
  ASSERT_EQ(start.exit_code, 0) << start.output;
  std::uint32_t daemon_pid = wait_running(*daemon);
  wait_running(*data);
  wait_running(*publish);
  ASSERT_EQ(::kill(static_cast<pid_t>(daemon_pid), SIGKILL), 0);
  wait_stopped(*data);
  wait_stopped(*publish);
  EXPECT_NE(read("log/conveyor.log").find("QUMADaemonService is stop."), std::string::npos);
  EXPECT_NE(read("log/dt_ace.log").find("Shutting down\n"), std::string::npos);
  EXPECT_NE(log().find("QUMADaemonService is stop."), std::string::npos);
}
