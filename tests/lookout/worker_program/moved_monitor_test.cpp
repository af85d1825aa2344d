// The publish service's monitor listener moved off its defaults (another loopback address, an
// ephemeral port): the console, reading the same settings file, sends its requests there.
#include "program_fixture.h"

#include "common/socket_helpers.h"
#include "lookout/c2scomand/console_commands.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/server_info.h"
#include "lookout/core/update_publish_state_thread.h"
#include "tests/lookout/support/post_request.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <future>
#include <memory>

namespace {

class Moved_Monitor : public Program_Test {
 protected:
  void SetUp() override {
    Program_Test::SetUp();
    // 127.0.0.1 at the same port is held bound and not listening: a console that dialled the
    // default address would be refused there.
    write("conf/seedhost.conf", "# moved monitor\nreport.domain=127.0.0.1\nseedhost.monitor.bind.ip=127.0.0.2\n"
                                "seedhost.monitor.port=" + std::to_string(default_address_.port) + "\n");
    ASSERT_EQ(tessera("-i").exit_code, 0);
    service_ = publish_service();
    ASSERT_TRUE(service_);
    ASSERT_TRUE(svc::start_service(*service_)) << svc::last_error_message();
    wait_for_state(*service_, svc::SERVICE_RUNNING);
    ASSERT_TRUE(kxtest::wait_for([this] {
      const int fd = tcp_connect("127.0.0.2", default_address_.port, 1);
      if (fd >= 0) ::close(fd);
      return fd >= 0;
    })) << log();
    init_app_paths(tree_ + "/bin");
  }
  void TearDown() override {
    worker_.reset();
    CMonitorSettings::destroy();
    if (service_) {
      svc::Service_Status status;
      svc::control_service(*service_, svc::SERVICE_CONTROL_STOP, status);
      wait_for_state(*service_, svc::SERVICE_STOPPED);
    }
    Program_Test::TearDown();
  }

  kxtest::Closed_Port default_address_;
  std::unique_ptr<svc::Service> service_;
  std::unique_ptr<CMonitorCmdHandler> worker_;
};

TEST_F(Moved_Monitor, ConsoleRequestsReachTheServiceWhereItListens) {
  // The service's log lines reach its file within a moment.
  const std::string listening = "monitor listener on 127.0.0.2:" + std::to_string(default_address_.port);
  EXPECT_TRUE(kxtest::wait_for([&] { return log().find(listening) != std::string::npos; }, std::chrono::seconds(10)))
      << log();
  worker_ = std::make_unique<CMonitorCmdHandler>(5);
  std::atomic<int> seed_answers{0};
  worker_->set_seed_info_consumer([&](CmdGetSeedResp&) { ++seed_answers; });
  worker_->start();
  const Monitor_Endpoint endpoint = worker_->monitor_endpoint();
  EXPECT_EQ(endpoint.dial_ip(), "127.0.0.2");
  EXPECT_EQ(endpoint.port, default_address_.port);

  auto run = [this](std::uint32_t id, const std::vector<std::uint8_t>& params = {}) {
    std::future<int> result = kxtest::post_request(*worker_, id, params);
    return result.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? result.get() : -1;
  };
  server_info().service_unreachable = 1;
  EXPECT_EQ(run(7), 0) << "the monitor port answers";
  EXPECT_EQ(server_info().service_unreachable, 0u);
  EXPECT_EQ(run(8, {1}), 0) << "the seed list";
  EXPECT_EQ(seed_answers.load(), 1);

  // The publish-progress poller dials the same endpoint.
  CUpdatePublishStateThread poller([this] { return worker_->monitor_endpoint(); }, nullptr);
  PublishProgress progress;
  std::string names;
  server_info().service_unreachable = 1;
  EXPECT_TRUE(poller.query_scan_state(progress, names));
  EXPECT_EQ(server_info().service_unreachable, 0u);
}

}  // namespace
