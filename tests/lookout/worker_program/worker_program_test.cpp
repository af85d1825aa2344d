/*
 * Runs the console's worker against a live publish service and checks each request from several
 * sides. run() posts a numbered request and blocks on its future, while seed answers come back
 * separately through a consumer that fills a map under a mutex. Effects are then read from the
 * returned code, that map, the saved settings file, the log, or an advert query to the service
 * itself. The install tree must be ready before the worker is made, and the worker must be gone
 * before the tree.
 */
#include "published_service.h"

#include "lookout/c2scomand/console_commands.h"
#include "lookout/core/app_paths.h"
#include "lookout/core/monitor_cmd_handler.h"
#include "lookout/core/monitor_settings.h"
#include "lookout/core/server_info.h"
#include "tests/lookout/support/post_request.h"
#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

#include <fstream>
#include <future>
#include <map>
#include <mutex>
#include <sstream>

using kxtest::concat;
using kxtest::counted;
using kxtest::le;
using kxtest::Bytes;

namespace {

// The console's worker in the publish service's own install tree: it finds the monitor port in
// the tree's conf/seedhost.conf and keeps its settings in the tree's dat/monitor.dat.
class Worker_Program : public monitor_program::Published_Service {
 protected:
  void SetUp() override {
    Published_Service::SetUp();
    // A fatal assertion in the base SetUp only returns from that function, so without this check
    // the worker would start over a half-made tree.
    if (HasFatalFailure()) return;
    init_app_paths(tree_ + "/bin");
    worker_ = std::make_unique<CMonitorCmdHandler>(20);
    worker_->set_seed_info_consumer([this](CmdGetSeedResp& answer) {
      std::lock_guard<std::mutex> hold(lock_);
      // The map holds the latest answer only, so a file no longer listed does not linger.
      last_seeds_.clear();
      for (const SeedInfoItem& s : answer.m_seeds) last_seeds_[s.filepath] = s;
    });
    // Started after the consumer is set, so no seed answer can arrive without a receiver.
    worker_->start();
  }
  void TearDown() override {
    // The consumer captures this fixture, so the worker goes first, before the settings and the
    // tree. After an early return from SetUp the pointer is null and this does nothing.
    worker_.reset();
    CMonitorSettings::destroy();
    Published_Service::TearDown();
  }

  int run(std::uint32_t id, const Bytes& params = {}) {
    std::future<int> result = kxtest::post_request(*worker_, id, params);
    // -1 means no answer within 60 seconds, distinct from the 0 and 1 the tests expect.
    return result.wait_for(std::chrono::seconds(60)) == std::future_status::ready ? result.get() : -1;
  }
  std::map<std::string, SeedInfoItem> seeds() {
    // Returns a copy, so callers can walk it without the lock while a later answer refills the
    // map.
    std::lock_guard<std::mutex> hold(lock_);
    return last_seeds_;
  }
  // The status of a file as request 8 brings it; -1 when it is not listed.
  int status_of(const std::string& path) {
    if (run(8, Bytes{1}) != 0) return -1;
    auto all = seeds();
    return all.count(path) != 0 ? static_cast<int>(all[path].status) : -1;
  }
  // u8 operation, u32 count, count x (u8 is_dir, string path).
  static Bytes file_op(std::uint8_t op, const std::vector<monitor_program::Path_Item>& items) {
    // One file gives the operation byte, a four-byte count of 1, a 0 for is_dir, then the counted
    // path.
    Bytes out = concat({Bytes{op}, le(items.size(), 4)});
    for (const auto& item : items) {
      out.push_back(item.is_dir ? 1 : 0);
      const Bytes path = counted(item.path);
      out.insert(out.end(), path.begin(), path.end());
    }
    return out;
  }

  // Declared before the mutex and the map, so it would be destroyed after them; TearDown's reset
  // keeps the consumer from touching dead members.
  std::unique_ptr<CMonitorCmdHandler> worker_;
  std::mutex lock_;
  std::map<std::string, SeedInfoItem> last_seeds_;
};

TEST_F(Worker_Program, SeedListAndFileOperations) {
  EXPECT_EQ(run(7), 0);
  EXPECT_EQ(server_info().service_unreachable, 0u);
  ASSERT_EQ(run(8, Bytes{1}), 0);
  const auto listed = seeds();
  const auto expected = seed_list_by_path();
  ASSERT_EQ(listed.size(), samples().size());
  for (const auto& [path, seed] : expected) {
    // Asserted first because at() throws on a missing path.
    ASSERT_EQ(listed.count(path), 1u) << path;
    EXPECT_EQ(listed.at(path).quma_url, seed.url);
    EXPECT_EQ(listed.at(path).status, 1u);
  }

  const std::string a = media("clip-a.wmv");
  ASSERT_EQ(run(4, file_op(1, {{false, a}})), 0);  // cancel
  // Result 0 does not mean the status has changed yet, so the list is requested again until it
  // has.
  EXPECT_TRUE(eventually([&] { return status_of(a) == 0; }));
  ASSERT_EQ(run(4, file_op(2, {{false, a}})), 0);  // publish
  EXPECT_TRUE(eventually([&] { return status_of(a) == 1; }));
}

TEST_F(Worker_Program, DefaultAdvertsAreSavedAndServed) {
  const Bytes params = concat({Bytes{1}, counted("http://ads.example/new-buffer.swf"), counted("pause2"),
                               counted("running2"), counted("text2")});
  ASSERT_EQ(run(3, params), 0);
  std::ifstream in(tree_ + "/dat/monitor.dat");
  std::stringstream saved;
  saved << in.rdbuf();
  // The newline in the search text marks the end of the value, so a longer URL would not match.
  EXPECT_NE(saved.str().find("seedhost.advconfig.default.buffer=http://ads.example/new-buffer.swf\n"),
            std::string::npos)
      << saved.str();
  const monitor_program::Advert_Answer answer = advert_query(monitor_program::cid_of(media("clip-c.rm")));
  EXPECT_EQ(answer.adverts[0], "http://ads.example/new-buffer.swf");
  EXPECT_EQ(answer.adverts[3], "text2");
}

// Requests 5 and 6 send the store's valid entries; "default" entries set the default types.
TEST_F(Worker_Program, TrustedDomainsAndIpFilterFromTheStore) {
  CMonitorSettings& store = CMonitorSettings::instance();
  const std::map<std::string, std::string> entries = {
      {"seedhost.authdomain.config.count", "3"},
      {"seedhost.authdomain.config.0.valid", "1"}, {"seedhost.authdomain.config.0.type", "0"},
      {"seedhost.authdomain.config.0.domain", "default"},
      {"seedhost.authdomain.config.1.valid", "1"}, {"seedhost.authdomain.config.1.type", "1"},
      {"seedhost.authdomain.config.1.domain", "good.example"},
      {"seedhost.authdomain.config.2.valid", "0"}, {"seedhost.authdomain.config.2.type", "1"},
      {"seedhost.authdomain.config.2.domain", "bad.example"},
      {"seedhost.ipfilter.config.count", "2"},
      {"seedhost.ipfilter.config.0.valid", "1"}, {"seedhost.ipfilter.config.0.type", "1"},
      {"seedhost.ipfilter.config.0.beginip", "default"}, {"seedhost.ipfilter.config.0.endip", "default"},
      {"seedhost.ipfilter.config.1.valid", "0"}, {"seedhost.ipfilter.config.1.type", "0"},
      {"seedhost.ipfilter.config.1.beginip", "127.0.0.0"}, {"seedhost.ipfilter.config.1.endip", "127.255.255.255"},
  };
  for (const auto& [key, value] : entries) store.set_string(key, value);
  ASSERT_TRUE(store.save());
  ASSERT_EQ(run(5), 0);
  ASSERT_EQ(run(6), 0);
  const std::string cid = monitor_program::cid_of(media("clip-c.rm"));
  EXPECT_EQ(advert_query(cid, "http://www.good.example/").auth, "0");
  EXPECT_EQ(advert_query(cid, "http://bad.example/").auth, "2") << "the switched-off entry is not sent";
}

TEST_F(Worker_Program, LargeRequestServedOverLimitRefused) {
  std::vector<monitor_program::Path_Item> items(25, {false, media("unknown/" + std::string(4000, 'u'))});
  EXPECT_EQ(run(4, file_op(1, items)), 0) << "a 100 KB request";
  // 1100 paths of over 4000 characters exceed 4,400,000 bytes, past the limit of 4194304; the 25
  // above stay near 100,000.
  items.resize(1100, items.front());
  kxtest::Captured_Log log("CMonitorCmdHandler");
  EXPECT_EQ(run(4, file_op(1, items)), 1);
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "frame limit of 4194304 bytes, not sent"));
  EXPECT_EQ(run(8, Bytes{1}), 0) << "the service goes on";
}

}  // namespace
