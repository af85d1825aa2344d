// The resource-hub proxy against a real resource hub on 127.0.0.1: what each answer turns into
// (a notification with or without a body, a hub BCID cache entry or none), and that every
// failure to get an answer still ends in exactly one notification without a body.
#include "platform/proactor/proactor.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/file_vo.h"
#include "tessera/resource_query/shub_proxy.h"
#include "tessera/pure_mvc/mediator.h"
#include "tests/peers/hub/resource_hub.h"
#include "tests/platform/proactor/loopback.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_sockets.h"
#include "tests/tessera/mediator_support/started_facade.h"

#include <gtest/gtest.h>

#include <optional>

using test_peers::Hub_Behaviour;
using test_peers::Resource_Answer;
using test_peers::Resource_Hub;

namespace {

// Stands where the publish mediator stands (id 211, hears gcid_query_result) and keeps a copy
// of each notification's body.
class Result_Recorder : public PureMVC::Mediator {
 public:
  Result_Recorder() : Mediator(NLib::GIDS::publisher_mediaitor) {}
  std::vector<NLib::GID> list_notification_interests() const override { return {NLib::GIDS::gcid_query_result}; }
  void handle_notification(PureMVC::INotification* n) override {
    auto* vo = dynamic_cast<File_VO*>(n->get_body());
    heard.push_back(vo != nullptr ? std::optional<File_VO>(*vo) : std::nullopt);
  }
  std::vector<std::optional<File_VO>> heard;
};

std::string id(char letter, std::size_t length = 20) { return std::string(length, letter); }

std::optional<FileUtil::Bcid_Cache_Entry> cached(const std::string& gcid, std::uint64_t size) {
  std::string key = gcid;
  key.resize(20, '\0');
  return FileUtil::find_bcid_cache_entry(reinterpret_cast<const std::uint8_t*>(key.data()), size);
}

class Shub_Proxy_Test : public ::testing::Test {
 protected:
  // Registers the proxy for a hub at the port, and the recorder, through the start-up command.
  void start(std::uint16_t port, ACE_Time_Value timeout = ACE_Time_Value(5)) {
    Startup_Actor_Factories f;
    f.shub_proxy = mediator_test::shub_proxy_at(loop, port, timeout);
    f.publisher_mediator = []() -> std::unique_ptr<PureMVC::IMediator> { return std::make_unique<Result_Recorder>(); };
    facade_ = std::make_unique<mediator_test::Started_Facade>(f);
    proxy_ = facade_->proxy<Shub_Proxy>(NLib::GIDS::shub_proxy);
    recorder_ = facade_->mediator<Result_Recorder>(NLib::GIDS::publisher_mediaitor);
    ASSERT_NE(proxy_, nullptr);
    ASSERT_NE(recorder_, nullptr);
  }

  // Asks once; the notification that followed (none: the test fails), after a moment in which
  // no second one may come.
  std::optional<File_VO> query(const std::string& cid, std::uint64_t size) {
    const std::size_t before = recorder_->heard.size();
    proxy_->query_resource({cid, size});
    EXPECT_TRUE(looptest::run_until(loop, [&] { return recorder_->heard.size() > before; }));
    looptest::run_for(loop, 50);
    EXPECT_EQ(recorder_->heard.size(), before + 1);
    return recorder_->heard.size() > before ? recorder_->heard[before] : std::nullopt;
  }

  proactor::Proactor loop;
  Resource_Hub hub;
  std::unique_ptr<mediator_test::Started_Facade> facade_;
  Shub_Proxy* proxy_ = nullptr;
  Result_Recorder* recorder_ = nullptr;
};

struct Answer_Case {
  const char* what;
  Resource_Answer answer;
  bool body;             // the notification carries the answer
  int cached_ids;        // BCIDs in the cache entry of (GCID, size); -1: no entry
};

}  // namespace

TEST_F(Shub_Proxy_Test, EachAnswerBecomesANotificationAndACacheEntryOnlyWhenWhole) {
  const Answer_Case cases[] = {
      {"whole answer, 128 ids", {5000, id('c'), id('A'), id('b', 2560)}, true, 128},
      {"30 BCID bytes: one whole id", {5001, id('c'), id('B'), id('b', 30)}, true, 1},
      {"GCID without BCIDs", {5002, id('c'), id('C'), ""}, true, 0},
      {"one BCID byte too many", {5003, id('c'), id('D'), id('b', 2561)}, false, -1},
      {"21-byte GCID", {5004, id('c'), id('E', 21), id('b', 40)}, false, -1},
      {"unknown file: empty GCID", {5005, id('c'), "", id('b', 40)}, false, -1},
      {"empty CID", {5006, "", id('F'), id('b', 40)}, false, -1},
      {"19-byte CID", {5007, id('c', 19), id('G'), id('b', 40)}, false, -1},
      {"19-byte GCID", {5008, id('c'), id('H', 19), id('b', 40)}, false, -1},
      {"zero size", {0, id('c'), id('I'), id('b', 40)}, false, -1},
  };
  start(hub.hub.port());
  const std::string asked = id('q');
  for (const Answer_Case& c : cases) {
    SCOPED_TRACE(c.what);
    hub.set_answerer([&c](const std::string&, std::uint64_t) { return c.answer; });
    std::optional<File_VO> vo = query(asked, 777);
    ASSERT_EQ(vo.has_value(), c.body);
    if (c.body) {
      EXPECT_EQ(vo->cid, c.answer.cid);
      EXPECT_EQ(vo->file_size, c.answer.file_size);
      EXPECT_EQ(vo->gcid, c.answer.gcid);
    }
    auto entry = cached(c.answer.gcid, c.answer.file_size);
    ASSERT_EQ(entry.has_value(), c.cached_ids >= 0);
    if (entry) {
      EXPECT_EQ(entry->bcid_count, static_cast<std::uint32_t>(c.cached_ids));
      EXPECT_EQ(std::string(entry->bcids.begin(), entry->bcids.end()), c.answer.bcid.substr(0, 20 * c.cached_ids));
    }
  }
  auto queries = hub.queries();
  ASSERT_EQ(queries.size(), std::size(cases));
  for (const auto& q : queries) {
    EXPECT_TRUE(q.well_formed);
    EXPECT_EQ(q.cid, asked);
    EXPECT_EQ(q.file_size, 777u);
  }
}

TEST_F(Shub_Proxy_Test, ALaterAnswerForTheSameFileKeepsTheFirstBcids) {
  start(hub.hub.port());
  const std::string gcid = id('K');
  for (char bcid : {'1', '2'}) {
    hub.set_answerer([&](const std::string& cid, std::uint64_t size) {
      return Resource_Answer{size, cid, gcid, id(bcid, 60)};
    });
    std::optional<File_VO> vo = query(id('k'), 6000);
    ASSERT_TRUE(vo);
    EXPECT_EQ(vo->gcid, gcid);
  }
  auto entry = cached(gcid, 6000);
  ASSERT_TRUE(entry);
  EXPECT_EQ(entry->bcid_count, 3u);
  EXPECT_EQ(std::string(entry->bcids.begin(), entry->bcids.end()), id('1', 60));
}

TEST_F(Shub_Proxy_Test, NoAnswerEndsInOneNotificationWithoutBody) {
  struct No_Answer {
    const char* what;
    bool refused;            // nothing listens at the hub's port
    Hub_Behaviour behaviour;
    log4cplus::LogLevel level;  // of what the proxy says
    const char* log_line;
  };
  const No_Answer cases[] = {
      {"connection refused", true, Hub_Behaviour::answer, log4cplus::WARN_LOG_LEVEL, "on io error, err=111"},
      {"hub closes after the request", false, Hub_Behaviour::close_after_request, log4cplus::WARN_LOG_LEVEL,
       "on io error, err=0"},
      {"hub silent past the deadline", false, Hub_Behaviour::silent, log4cplus::WARN_LOG_LEVEL, "on io error, err=110"},
      {"answer does not decipher", false, Hub_Behaviour::garbage_body, log4cplus::INFO_LOG_LEVEL,
       "on complete, err=10001"},
  };
  for (const No_Answer& c : cases) {
    SCOPED_TRACE(c.what);
    kxtest::Captured_Log log("Shub_Proxy");
    hub.hub.script({c.behaviour});
    start(c.refused ? kxtest::closed_port() : hub.hub.port(), ACE_Time_Value(0, 300 * 1000));
    // The hub would know the file, had it answered.
    hub.set_answerer([](const std::string& cid, std::uint64_t size) {
      return Resource_Answer{size, cid, id('N'), id('b', 20)};
    });
    EXPECT_FALSE(query(id('n'), 7000));
    EXPECT_TRUE(log.has(c.level, c.log_line));
    EXPECT_FALSE(cached(id('N'), 7000));
    facade_.reset();
  }
}
