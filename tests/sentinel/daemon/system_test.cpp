// The whole system in one install tree: sentinel keeps conveyor and tessera running, restarts
// them after a kill, stops them in order, and they stop themselves when sentinel is gone; under
// the supervisor that the boot unit runs, sentinel itself comes back after a kill.
#include "publish_run_fixture.h"

#include "tests/support/loopback_sockets.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace fs = std::filesystem;

namespace {

constexpr auto step_limit = std::chrono::seconds(30);

bool lines_in_order(const std::string& text, const std::string& first, const std::string& second) {
  auto a = text.find(first);
  return a != std::string::npos && text.find(second, a) != std::string::npos;
}

}  // namespace

class System_Test : public publish_run::Publish_Run {
 protected:
  void SetUp() override {
    Publish_Run::SetUp();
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

  std::string read(const std::string& rel) const { return publish_run::read(tree_ + "/" + rel); }

  void install_all() {
    for (const char* program : {"tessera -i", "conveyor -i", "sentinel -i"}) {
      Run run = run_command(tree_ + "/bin/" + program);
      ASSERT_EQ(run.exit_code, 0) << program << ": " << run.output;
    }
  }
};

TEST_F(System_Test, SentinelKeepsBothServicesRunningStopsThemInOrderAndTheyEndWithIt) {
  install_all();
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

// What the boot unit runs (svcctl supervise) starts sentinel, which starts the other two. Killed,
// sentinel is started again at once; conveyor and tessera, should their check have found it gone
// and stopped them, are started again by it: within a minute all three run, past the checks of
// both, and what tessera had published is all there. A stop of sentinel through svcctl still
// stops all three, and they stay stopped.
TEST_F(System_Test, UnderTheSupervisorAKilledSentinelComesBackWithBothServicesAndNothingIsLost) {
  std::vector<std::string> files;
  for (std::uint32_t i = 0; i < 3; ++i) files.push_back(add_media("f" + std::to_string(i) + ".rm", 300000, i + 1));
  std::sort(files.begin(), files.end());
  install_all();
  auto daemon = open("QUMADaemonService");
  auto data = open("VEDEVADerezur");
  auto publish = open("QUMAPublishService");
  ASSERT_TRUE(daemon && data && publish);
  const std::string out = dir_ + "/supervise.out";
  const pid_t supervisor = start_supervisor(out);
  ASSERT_GT(supervisor, 0);
  const std::uint32_t daemon_pid = wait_running(*daemon);
  wait_running(*data);
  wait_running(*publish);
  ask_for_scan();
  ASSERT_TRUE(wait_described(files)) << read("dat/seedfiles.dat");

  ASSERT_EQ(::kill(static_cast<pid_t>(daemon_pid), SIGKILL), 0);
  const auto killed = std::chrono::steady_clock::now();
  const auto all_running = [&] {
    svc::Service_Status d, c, t;
    return svc::query_service_status(*daemon, d) && svc::query_service_status(*data, c) &&
           svc::query_service_status(*publish, t) && d.current_state == svc::SERVICE_RUNNING &&
           d.process_id != daemon_pid && c.current_state == svc::SERVICE_RUNNING &&
           t.current_state == svc::SERVICE_RUNNING;
  };
  // Past the 20-second checks of conveyor and tessera, then running all three.
  std::this_thread::sleep_until(killed + std::chrono::seconds(22));
  EXPECT_TRUE(kxtest::wait_for(all_running, std::chrono::duration_cast<std::chrono::seconds>(
                                                killed + std::chrono::seconds(60) - std::chrono::steady_clock::now())))
      << publish_run::read(out);
  EXPECT_NE(publish_run::read(out).find("QUMADaemonService: ended without a stop request, starting it again\n"),
            std::string::npos)
      << publish_run::read(out);
  EXPECT_TRUE(wait_described(files)) << read("dat/seedfiles.dat");

  Run stop = svcctl("stop QUMADaemonService");
  EXPECT_EQ(stop.exit_code, 0) << stop.output;
  wait_stopped(*daemon);
  wait_stopped(*publish);
  wait_stopped(*data);
  std::this_thread::sleep_for(std::chrono::seconds(3));  // a few rounds of the supervisor
  for (svc::Service* service : {daemon.get(), publish.get(), data.get()}) {
    svc::Service_Status status;
    ASSERT_TRUE(svc::query_service_status(*service, status));
    EXPECT_EQ(status.current_state, svc::SERVICE_STOPPED) << service->name() << " stays stopped";
  }
  EXPECT_EQ(described_files(), files) << read("dat/seedfiles.dat");
  ASSERT_EQ(::kill(supervisor, SIGTERM), 0);
  EXPECT_EQ(exit_code_of(supervisor), 0) << publish_run::read(out);
}
