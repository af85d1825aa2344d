// The publish mediator between the real Publisher and a real resource hub on 127.0.0.1: files
// whose GCID is known, or that cannot be asked about, go on at once and in order; a file with
// the hub holds back those behind it until its answer; every outcome of a query releases the
// mediator, and a silent hub costs each file the request's deadline and no more.
#include "platform/proactor/proactor.h"
#include "tessera/catalogue/file_object.h"
#include "tessera/catalogue/file_object_database.h"
#include "tessera/catalogue/file_object_database_proxy.h"
#include "tessera/catalogue/publisher.h"
#include "tessera/resource_query/publisher_mediaitor.h"
#include "tests/peers/hub/resource_hub.h"
#include "tests/platform/proactor/loopback.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_sockets.h"
#include "tests/tessera/mediator_support/started_facade.h"
#include "tests/tessera/publishing_support/publishing_tree.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace publishing_test;
using test_peers::Hub_Behaviour;
using test_peers::Resource_Answer;
using test_peers::Resource_Hub;
using Clock = std::chrono::steady_clock;

namespace {

// The CID the Publisher's worker finds for the file.
std::string cid_of(const std::string& path) {
  File_Object object;
  object.set_path(path);
  object.compute_cid();
  return object.get_cid();
}

// The GCID the hub gives a file: its CID with the first byte changed.
std::string hub_gcid(const std::string& cid) { return std::string(1, 'G') + cid.substr(1); }

class Mediator_Test : public Publishing_Tree {
 protected:
  void TearDown() override {
    publisher.fini();
    facade_.reset();
    Publishing_Tree::TearDown();
  }

  // The three actors as the start-up command registers them, the proxy asking the hub at the
  // port; then the Publisher runs.
  void start(std::uint16_t port, ACE_Time_Value timeout = ACE_Time_Value(5)) {
    Startup_Actor_Factories f;
    f.shub_proxy = mediator_test::shub_proxy_at(loop, port, timeout);
    f.file_object_database_proxy = []() -> std::unique_ptr<PureMVC::IProxy> {
      return std::make_unique<File_Object_Database_Proxy>(File_Object_Database::instance());
    };
    f.publisher_mediator = [this]() -> std::unique_ptr<PureMVC::IMediator> {
      return std::make_unique<Publisher_Mediaitor>(publisher);
    };
    facade_ = std::make_unique<mediator_test::Started_Facade>(f);
    mediator_ = facade_->mediator<Publisher_Mediaitor>(NLib::GIDS::publisher_mediaitor);
    ASSERT_NE(mediator_, nullptr);
    publisher.init();
  }

  // Media files of distinct sizes, hence distinct CIDs.
  std::vector<std::string> files(std::initializer_list<const char*> names) {
    std::vector<std::string> paths;
    std::uint64_t size = 300000;
    for (const char* name : names) paths.push_back(make_media(name, size++));
    return paths;
  }

  bool published(std::size_t n) {
    return looptest::run_until(loop, [&] { return handed.size() >= n && publisher.get_result_count() == 0; });
  }

  static std::string known_gcid(const std::string& path) {
    const std::string cid = cid_of(path);
    return File_Object_Database::instance().find_gcid(cid, std::filesystem::file_size(path));
  }

  proactor::Proactor loop;
  std::vector<std::string> handed;  // published paths, in order
  std::vector<Clock::time_point> handed_at;
  Publisher publisher{&loop, [this](const std::vector<Pub_Path_Entry>& entries, std::uint32_t) {
                        for (const auto& e : entries) {
                          handed.push_back(e.path);
                          handed_at.push_back(Clock::now());
                        }
                      }};
  Resource_Hub hub;
  std::unique_ptr<mediator_test::Started_Facade> facade_;
  Publisher_Mediaitor* mediator_ = nullptr;
};

}  // namespace

TEST_F(Mediator_Test, FilesThatNeedNoQueryArePublishedInQueueOrder) {
  kxtest::Captured_Log log("Publisher_Mediaitor");
  std::vector<std::string> paths = files({"a.rm", "b.rm"});
  for (const std::string& p : paths) {
    File_Object_Database::instance().update_gcid(cid_of(p), std::filesystem::file_size(p), std::string(20, 'g'));
  }
  const std::string tiny = make_media("tiny.rm", 10);  // too short for a CID
  const std::string missing = media("missing.rm");     // no CID, no size
  start(hub.hub.port());
  publisher.add_files({paths[0], tiny, missing, paths[1]});
  ASSERT_TRUE(published(4));
  EXPECT_EQ(handed, (std::vector<std::string>{paths[0], tiny, missing, paths[1]}));
  EXPECT_TRUE(hub.queries().empty());
  EXPECT_FALSE(mediator_->busy());
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "all files publish complete"));
}

TEST_F(Mediator_Test, AFileWithTheHubHoldsBackTheFilesBehindIt) {
  std::vector<std::string> paths = files({"a.rm", "b.rm"});
  File_Object_Database::instance().update_gcid(cid_of(paths[1]), std::filesystem::file_size(paths[1]),
                                               std::string(20, 'g'));
  std::atomic<bool> release{false};
  hub.set_answerer([&](const std::string& cid, std::uint64_t size) {
    // Bounded, so that a failed test still lets the hub's thread end.
    for (int i = 0; !release && i < 4000; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return Resource_Answer{size, cid, hub_gcid(cid), std::string(40, 'b')};
  });
  start(hub.hub.port());
  publisher.add_files(paths);
  ASSERT_TRUE(looptest::run_until(loop, [&] { return hub.hub.connections() == 1; }));
  // Event 111 comes every 500 ms meanwhile, with b long finished: nothing moves.
  looptest::run_for(loop, 1500);
  EXPECT_TRUE(handed.empty());
  EXPECT_TRUE(mediator_->busy());
  EXPECT_EQ(hub.hub.connections(), 1);

  release = true;
  ASSERT_TRUE(published(2));
  EXPECT_EQ(handed, paths);
  ASSERT_EQ(hub.queries().size(), 1u);
  EXPECT_EQ(hub.queries()[0].cid, cid_of(paths[0]));
  EXPECT_EQ(hub.queries()[0].file_size, std::filesystem::file_size(paths[0]));
  EXPECT_EQ(known_gcid(paths[0]), hub_gcid(cid_of(paths[0])));
  EXPECT_FALSE(mediator_->busy());
}

namespace {

// One outcome of the hub's query for every file.
struct Outcome {
  const char* what;
  bool refused;              // nothing listens at the hub's port
  Hub_Behaviour behaviour;   // what the hub does with each connection
  // The answer to a file's CID and size, when the hub answers.
  std::function<Resource_Answer(const std::string&, std::uint64_t)> answer;
  bool gcid_stored;          // the hub's GCID reaches the file-object table
};

void PrintTo(const Outcome& o, std::ostream* os) { *os << o.what; }

class Every_Outcome : public Mediator_Test, public ::testing::WithParamInterface<Outcome> {};

Resource_Answer knows(const std::string& cid, std::uint64_t size) {
  return {size, cid, hub_gcid(cid), std::string(20, 'b')};
}

}  // namespace

TEST_P(Every_Outcome, ReleasesTheMediatorAndEveryFileIsPublished) {
  const Outcome& o = GetParam();
  hub.set_answerer(o.answer);
  hub.hub.script({o.behaviour, o.behaviour});
  start(o.refused ? kxtest::closed_port() : hub.hub.port(), ACE_Time_Value(0, 300 * 1000));
  std::vector<std::string> paths = files({"a.rm", "b.rm"});
  publisher.add_files(paths);
  ASSERT_TRUE(published(2));
  EXPECT_EQ(handed, paths);
  EXPECT_FALSE(mediator_->busy());
  EXPECT_EQ(hub.hub.connections(), o.refused ? 0 : 2);
  for (const std::string& p : paths) {
    EXPECT_EQ(known_gcid(p), o.gcid_stored ? hub_gcid(cid_of(p)) : "") << p;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mediator, Every_Outcome,
    ::testing::Values(
        Outcome{"hub knows the files", false, Hub_Behaviour::answer, knows, true},
        Outcome{"hub does not know them", false, Hub_Behaviour::answer,
                [](const std::string& cid, std::uint64_t size) { return Resource_Answer{size, cid, "", ""}; }, false},
        Outcome{"answer without a CID", false, Hub_Behaviour::answer,
                [](const std::string& cid, std::uint64_t size) {
                  return Resource_Answer{size, "", hub_gcid(cid), std::string(20, 'b')};
                },
                false},
        Outcome{"answer with size 0", false, Hub_Behaviour::answer,
                [](const std::string& cid, std::uint64_t) {
                  return Resource_Answer{0, cid, hub_gcid(cid), std::string(20, 'b')};
                },
                false},
        Outcome{"answer with a short GCID", false, Hub_Behaviour::answer,
                [](const std::string& cid, std::uint64_t size) {
                  return Resource_Answer{size, cid, hub_gcid(cid).substr(0, 12), std::string(20, 'b')};
                },
                false},
        Outcome{"answer does not decipher", false, Hub_Behaviour::garbage_body, knows, false},
        Outcome{"hub closes", false, Hub_Behaviour::close_after_request, knows, false},
        Outcome{"hub silent", false, Hub_Behaviour::silent, knows, false},
        Outcome{"connection refused", true, Hub_Behaviour::answer, knows, false}),
    [](const ::testing::TestParamInfo<Outcome>& info) {
      std::string name;
      for (const char* c = info.param.what; *c != '\0'; ++c) {
        if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
      }
      return name;
    });

TEST_F(Mediator_Test, ASilentHubDelaysEachFileByTheDeadlineOnly) {
  const ACE_Time_Value deadline(0, 400 * 1000);
  hub.hub.script({Hub_Behaviour::silent, Hub_Behaviour::silent, Hub_Behaviour::silent});
  start(hub.hub.port(), deadline);
  std::vector<std::string> paths = files({"a.rm", "b.rm", "c.rm"});
  publisher.add_files(paths);
  const Clock::time_point begun = Clock::now();
  ASSERT_TRUE(published(3));
  EXPECT_EQ(handed, paths);
  EXPECT_EQ(hub.hub.connections(), 3);
  // Each file waited for its own query's deadline, one after the other.
  Clock::time_point previous = begun;
  for (const Clock::time_point& at : handed_at) {
    EXPECT_GE(at - previous, std::chrono::milliseconds(400));
    previous = at;
  }
  EXPECT_FALSE(mediator_->busy());
}
