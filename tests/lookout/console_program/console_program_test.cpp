#include "published_service.h"

#include "common/config/config_reader.h"
#include "lookout/app/console_core.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/seed_file_manager.h"
#include "lookout/core/server_info.h"
#include "lookout/core/ui_sink.h"
#include "lookout/paths/publish_path_manager.h"
#include "lookout/sqlite/quma_sql.h"
#include "tests/lookout/support/recording_sink.h"
#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <future>

using kxtest::Bytes;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;

namespace {

std::size_t thread_count() {
  std::size_t n = 0;
  for ([[maybe_unused]] const auto& task : std::filesystem::directory_iterator("/proc/self/task")) ++n;
  return n;
}

// The console in the publish service's own install tree: it finds the monitor port in the
// tree's conf/seedhost.conf and keeps its settings in the tree's dat/monitor.dat.
class Console_Program : public monitor_program::Published_Service {
 protected:
  void TearDown() override {
    ui_sink::clear();
    console_core::shutdown();
    Published_Service::TearDown();
  }

  // The installer's step: relocator, from the tree's bin folder, builds the all-files snapshot
  // of the stored publish folders (none yet).
  void build_snapshot() {
    std::error_code ec;
    std::filesystem::create_hard_link(RELOCATOR_PROGRAM, tree_ + "/bin/relocator", ec);
    if (ec) std::filesystem::copy_file(RELOCATOR_PROGRAM, tree_ + "/bin/relocator");
    const std::string command = "'" + tree_ + "/bin/relocator' '" + tree_ + "/dat/allfiles_snapshot' >/dev/null";
    ASSERT_EQ(std::system(command.c_str()), 0);
  }

  void start_console() {
    Console_Start_Options options;
    options.bin_path = tree_ + "/bin";
    options.configure_logging = false;
    options.load_crash_reporter = false;
    options.poll_interval = std::chrono::milliseconds(100);
    ASSERT_TRUE(console_core::start(options));
    ui_sink::set(&window_);
  }

  // Posts a request to the core's worker; its completion result, -1 when none came in a minute.
  static int run(std::uint32_t id, const Bytes& params = {}) {
    auto request = std::make_unique<Request>(id, static_cast<std::uint32_t>(params.size()));
    std::copy(params.begin(), params.end(), request->param.data());
    auto done = std::make_shared<std::promise<int>>();
    request->completion.add([done](int result) { done->set_value(result); });
    std::future<int> result = done->get_future();
    console_core::worker().push(std::move(request));
    return result.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? result.get() : -1;
  }
  // Request 4's parameters for one folder: u8 operation, u32 count 1, u8 is_dir 1, the path.
  static Bytes folder_op(std::uint8_t op, const std::string& dir) {
    return concat({Bytes{op}, le(1, 4), Bytes{1}, counted(dir)});
  }
  // Follows a publish or cancel request to its end, as the movie page does.
  bool follow_publish() { return console_core::start_publish_poller() && eventually(console_core::publish_idle); }

  PublishPathInfo listed(const std::string& dir) {
    for (const PublishPathInfo& info : CPublishPathManager::instance().get_path_infos()) {
      if (info.path == dir) return info;
    }
    ADD_FAILURE() << dir << " is not listed";
    return {};
  }

  // The main window as far as the core needs one: a finished publish asks for every seed record.
  kxtest::Recording_Sink window_{[] { CSeedFileManager::instance().request_seed_info(); }};
};

TEST_F(Console_Program, FollowsAPublishAndItsCancelThroughTheCore) {
  kxtest::Captured_Log poller_log("CUpdatePublishStateThread");
  ASSERT_NO_FATAL_FAILURE(build_snapshot());
  const std::size_t threads_before = thread_count();
  ASSERT_NO_FATAL_FAILURE(start_console());
  CPublishPathManager& paths = CPublishPathManager::instance();
  CSeedFileManager& seeds = CSeedFileManager::instance();
  const std::string extra_1 = spare_ + "/extra-1.wmv";
  const std::string extra_2 = spare_ + "/extra-2.rm";

  // The operator adds the folder: listed, saved, its files walked into the snapshot.
  PublishPathInfo added;
  ASSERT_EQ(paths.add_path(spare_, &added), 0);
  EXPECT_EQ(added.total, 2u);
  EXPECT_EQ(queryDBFilesUnder(spare_ + "/"), (std::vector<std::string>{extra_1, extra_2}));
  {
    ConfigReader saved(tree_ + "/dat/monitor.dat", ConfigReader::console);
    EXPECT_EQ(saved.get_string("seedhost.seedfile.dir.list", ""), spare_);
  }

  // ... and publishes it: the poller follows until the service is idle again.
  ASSERT_EQ(run(4, folder_op(0, spare_)), 0);
  ASSERT_TRUE(console_core::start_publish_poller());
  EXPECT_FALSE(console_core::publish_idle());
  EXPECT_FALSE(console_core::start_publish_poller()) << "one run at a time";
  ASSERT_TRUE(eventually(console_core::publish_idle));
  for (const std::string& path : {extra_1, extra_2}) {
    EXPECT_TRUE(poller_log.has(log4cplus::INFO_LOG_LEVEL, "file=" + path)) << path << " was not reported";
  }
  EXPECT_TRUE(poller_log.has(log4cplus::INFO_LOG_LEVEL, "Publish Movies is Finished."));
  ASSERT_FALSE(window_.progress().empty());
  EXPECT_EQ(window_.progress().back().state, 0);

  // The idle resync brings tessera's seed list: bit rates and play URLs, and the counts.
  const auto tessera_seeds = seed_list_by_path();
  ASSERT_EQ(tessera_seeds.count(extra_1) + tessera_seeds.count(extra_2), 2u);
  ASSERT_TRUE(eventually([&] {
    for (const std::string& path : {extra_1, extra_2}) {
      const SeedFileRecord r = seeds.get_seed_file_info(path);
      const auto& s = tessera_seeds.at(path);
      if (r.state != 2 || r.bitrate != s.bit_rate || r.quma_url != s.url || r.quma_url.empty()) return false;
    }
    return seeds.record_count() == samples().size() + 2;
  }));
  EXPECT_GT(seeds.get_seed_file_info(extra_2).bitrate, 0u);
  ASSERT_TRUE(eventually([&] { return listed(spare_).published == 2; }));
  EXPECT_EQ(listed(spare_).total, 2u);

  // Cancelling the folder and resynchronising drops its published count to 0.
  ASSERT_EQ(run(4, folder_op(3, spare_)), 0);
  ASSERT_TRUE(follow_publish());
  ASSERT_TRUE(eventually([&] { return listed(spare_).published == 0; }));
  EXPECT_NE(seeds.get_seed_file_info(extra_1).state, 2u);

  // The service stops: requests fail and the flag says so; its return clears it.
  ASSERT_NO_FATAL_FAILURE(stop_service());
  EXPECT_EQ(run(8, Bytes{1}), 1);
  EXPECT_EQ(server_info().service_unreachable, 1u);
  ASSERT_TRUE(console_core::start_publish_poller());
  ASSERT_TRUE(eventually([&] { return poller_log.has(log4cplus::ERROR_LOG_LEVEL, "GetScanStateRespCmd() failed. "); }));
  EXPECT_FALSE(console_core::publish_idle()) << "an unreachable service is no finished publish";
  ASSERT_NO_FATAL_FAILURE(start_service());
  ASSERT_TRUE(eventually(console_core::publish_idle));
  EXPECT_EQ(server_info().service_unreachable, 0u);
  EXPECT_EQ(run(7), 0);

  // Shutdown joins every thread of the core and saves the store; the next start finds the folder.
  ui_sink::clear();
  console_core::shutdown();
  EXPECT_FALSE(console_core::running());
  EXPECT_EQ(thread_count(), threads_before);
  ConfigReader saved(tree_ + "/dat/monitor.dat", ConfigReader::console);
  EXPECT_EQ(saved.get_string("seedhost.seedfile.dir.list", ""), spare_);
  EXPECT_EQ(saved.get_int("seedhost.authdomain.config.count", 0), 1) << "first-run defaults are saved";
  ASSERT_NO_FATAL_FAILURE(start_console());
  EXPECT_EQ(listed(spare_).total, 2u) << "counted from the snapshot at the next start";
}

}  // namespace
