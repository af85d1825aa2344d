#include "lookout/app/console_core.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/core/server_info.h"
#include "lookout/core/ui_sink.h"
#include "lookout/paths/publish_path_manager.h"
#include "common/config/config_reader.h"
#include "service_fixture.h"
#include "tests/lookout/support/post_request.h"
#include "tests/peers/c2s/fake_monitor_server.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/temp_dir.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace c2speer;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;

namespace {

namespace fs = std::filesystem;

class Busy_Window : public UiSink {
 public:
  void refresh_path_info() override { ++refreshes; }
  void update_publish_progress(const PublishProgress&) override { ++progress; }
  void sync_seed_file_info() override { CSeedFileManager::instance().request_seed_info(); }
  std::atomic<int> refreshes{0};
  std::atomic<int> progress{0};
};

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : fs::directory_iterator("/proc/self/task")) ++n;
  return n;
}

class Console_Core : public ::testing::Test {
 protected:
  Console_Core() {
    for (const char* sub : {"bin", "conf", "dat", "media"}) fs::create_directories(tree_.path() / sub);
    sqlite3* db = nullptr;
    sqlite3_open((tree_.path() / "dat" / "allfiles_snapshot").c_str(), &db);
    sqlite3_exec(db, "create table if not exists allfiles ( filepath varchar(255), primary key(filepath) );", nullptr,
                 nullptr, nullptr);
    sqlite3_close(db);
    for (int i = 0; i < 400; ++i) std::ofstream(media() + "/clip-" + std::to_string(i) + ".rm") << "x";
  }
  ~Console_Core() override {
    ui_sink::clear();
    console_core::shutdown();
  }

  std::string media() const { return (tree_.path() / "media").string(); }

  // A file operation (request 4) waits on a publish service at `port` that does not answer,
  // each step up to 20 s as in a live run; the console closes once `under_way` holds. The close
  // must not wait for it, and the request fails as a failed exchange does.
  void close_while_tessera_hangs(std::uint16_t port, const std::function<bool()>& under_way) {
    ASSERT_NO_FATAL_FAILURE(start_on(port, 20));
    kxtest::Captured_Log log("CMonitorCmdHandler");
    std::future<int> request = kxtest::post_request(console_core::worker(), 4, concat({Bytes{2}, le(0, 4)}));
    ASSERT_TRUE(kxtest::wait_for(under_way));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));  // it waits by now
    ASSERT_EQ(request.wait_for(std::chrono::seconds(0)), std::future_status::timeout);

    const auto closing = std::chrono::steady_clock::now();
    console_core::shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
    ASSERT_EQ(request.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(request.get(), 1);
    EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "the worker stops: CmdFileOp is cut short"));
  }

  // `timeout_seconds`: the connect, send and read time-outs of the worker and the poller.
  void start_on(std::uint16_t port, int timeout_seconds = 5) {
    std::ofstream(tree_.path() / "conf" / "seedhost.conf") << "seedhost.monitor.port=" << port << "\n";
    Console_Start_Options options;
    options.bin_path = (tree_.path() / "bin").string();
    options.configure_logging = false;
    options.load_crash_reporter = false;
    options.worker_timeout_seconds = timeout_seconds;
    options.poller_timeout_seconds = timeout_seconds;
    options.poll_interval = std::chrono::milliseconds(1);
    ASSERT_TRUE(console_core::start(options));
  }

  kxtest::Temp_Dir tree_{"console-core"};
};

// Publishing that never ends: every progress answer reports one more finished file, and every
// seed list lists the files so far as published.
Fake_Monitor_Server::Script endless_publish(const std::string& media) {
  auto served = std::make_shared<std::atomic<int>>(0);
  return [media, served](const Request_Frame& request) {
    const int n = (*served)++ % 400;
    const std::string name = media + "/clip-" + std::to_string(n) + ".rm";
    if (request.type == 131) {
      const Bytes item = concat({counted(name), le(1, 8), le(8, 4), le(1, 4), counted("http://h/" + name),
                                 counted(""), counted(""), counted(""), counted("")});
      return answer(132, concat({le(0, 2), le(1, 4), item}));
    }
    const Bytes list = concat({le(1, 4), counted(name)});
    return answer(126, concat({le(2, 2), le(n, 4), le(n, 4), le(list.size(), 4), list, le(4, 4), le(1, 4),
                               le(400, 4), le(n, 4)}));
  };
}

TEST_F(Console_Core, StartTwiceIsRefusedAndTheWorkerKnowsThePortFromTheStart) {
  Fake_Monitor_Server server([](const Request_Frame&) { return close_silently(); });
  ASSERT_NO_FATAL_FAILURE(start_on(server.port()));
  EXPECT_FALSE(console_core::start({}));
  EXPECT_EQ(console_core::worker().monitor_port(), server.port());
  EXPECT_TRUE(console_core::publish_idle());
  EXPECT_EQ(CMonitorSettings::instance().get_int("seedhost.ipfilter.config.count", 0), 1) << "first-run defaults";
  console_core::shutdown();
  EXPECT_FALSE(console_core::running());
  EXPECT_TRUE(console_core::publish_idle());
  EXPECT_FALSE(console_core::start_publish_poller());
  console_core::shutdown();  // a second shutdown does nothing
}

// Shutdown while the poller refreshes records, the worker replaces them and the recount walks
// the disk: every thread is joined before the stores go (the thread sanitizer build watches).
TEST_F(Console_Core, ShutdownWhileEveryThreadIsBusy) {
  const std::size_t threads_before = thread_count();
  auto server = std::make_unique<Fake_Monitor_Server>(endless_publish(media()));
  ASSERT_NO_FATAL_FAILURE(start_on(server->port()));
  Busy_Window window;
  ui_sink::set(&window);
  CPublishPathManager& paths = CPublishPathManager::instance();
  ASSERT_EQ(paths.add_path(media()), 0);
  ASSERT_TRUE(console_core::start_publish_poller());
  for (int i = 0; i < 5; ++i) CSeedFileManager::instance().request_seed_info();
  paths.queue_path_update({media()});
  ASSERT_TRUE(kxtest::wait_for([&] { return window.progress >= 5; }));
  EXPECT_FALSE(console_core::publish_idle());

  console_core::shutdown();
  ui_sink::clear();
  server.reset();
  EXPECT_EQ(thread_count(), threads_before);
  EXPECT_EQ(CSeedFileManager::existing(), nullptr);
  ConfigReader saved((tree_.path() / "dat" / "monitor.dat").string(), ConfigReader::console);
  EXPECT_EQ(saved.get_string("seedhost.seedfile.dir.list", ""), media());
}

TEST_F(Console_Core, ClosingWhileTesseraAcceptsAndNeverAnswersEndsWithinFiveSeconds) {
  Fake_Monitor_Server silent([](const Request_Frame&) { return stall(); });
  close_while_tessera_hangs(silent.port(), [&] { return !silent.received().empty(); });
}

TEST_F(Console_Core, ClosingWhileTesseraNeverAcceptsEndsWithinFiveSeconds) {
  kxtest::Full_Listener never_accepts;
  close_while_tessera_hangs(never_accepts.port, [] { return true; });
}

// Closing the console while the worker waits for the daemon service to start: a service that
// stays start pending would hold the worker's poll for five minutes; the close must not wait.
class Console_Close : public Service_Test {
 protected:
  void SetUp() override {
    Service_Test::SetUp();
    for (const char* sub : {"bin", "conf", "dat"}) fs::create_directories(tree_.path() / sub);
  }
  void TearDown() override {
    console_core::shutdown();
    Service_Test::TearDown();
  }

  void start_console() {
    Console_Start_Options options;
    options.bin_path = (tree_.path() / "bin").string();
    options.configure_logging = false;
    options.load_crash_reporter = false;
    ASSERT_TRUE(console_core::start(options));
  }

  // Closes the console while the worker waits on `request`: the close ends within 5 s, and the
  // request, no longer waited for, has not succeeded.
  static void close_during(std::future<int>& request) {
    ASSERT_EQ(request.wait_for(std::chrono::seconds(0)), std::future_status::timeout);
    const auto closing = std::chrono::steady_clock::now();
    console_core::shutdown();
    EXPECT_LT(std::chrono::steady_clock::now() - closing, std::chrono::seconds(5));
    ASSERT_EQ(request.wait_for(std::chrono::seconds(0)), std::future_status::ready);
    EXPECT_EQ(request.get(), 1) << "a request no longer waited for has not succeeded";
  }

  // The service button pressed (request 0) for `service`, and the console closed while the
  // start is under way.
  void close_while_starting(svc::Service& service) {
    start_console();
    kxtest::Captured_Log log("CMonitorCmdHandler");

    std::future<int> started = kxtest::post_request(console_core::worker(), 0);
    EXPECT_EQ(wait_for_state(service, svc::SERVICE_START_PENDING).current_state, svc::SERVICE_START_PENDING);
    // The service's process runs; the worker waits for it now.
    std::this_thread::sleep_for(std::chrono::seconds(1));
    close_during(started);
    EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "QUMADaemonService is no longer waited for"));
  }

  kxtest::Temp_Dir tree_{"console-close"};
};

TEST_F(Console_Close, ClosingWhileAServiceStartIsPolledEndsWithinFiveSeconds) {
  auto service = install("QUMADaemonService", "hold_start=1\n");  // start pending until told
  ASSERT_TRUE(service);
  close_while_starting(*service);
}

// A service whose handler does not answer the stop holds the stop request up to 30 s.
TEST_F(Console_Close, ClosingWhileTheDaemonServiceHoldsItsStopEndsWithinFiveSeconds) {
  auto service = install("QUMADaemonService", "hold_control=1\n");
  ASSERT_TRUE(service);
  ASSERT_TRUE(svc::start_service(*service)) << svc::last_error_message();
  wait_for_state(*service, svc::SERVICE_RUNNING);
  start_console();

  std::future<int> stopped = kxtest::post_request(console_core::worker(), 1);
  ASSERT_TRUE(kxtest::wait_for([&] { return events("QUMADaemonService").find("control 1") != std::string::npos; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  close_during(stopped);
}

// A process that has not reached the service manager yet holds the start up to 30 s.
TEST_F(Console_Close, ClosingWhileTheDaemonServiceProcessHasNotReachedTheManagerEndsWithinFiveSeconds) {
  const std::string program = bin_ + "/silent.sh";
  std::ofstream(program) << "#!/bin/sh\nexec sleep 60\n";
  fs::permissions(program, fs::perms::owner_all);
  auto service = svc::create_service(*scm_, {"QUMADaemonService", "", "", program, svc::SERVICE_DEMAND_START});
  ASSERT_TRUE(service) << svc::last_error_message();
  close_while_starting(*service);
}

}  // namespace
