/*
 * Drives the publish-state poller against a fake monitor server on loopback and records what it
 * passes on. For each poll it asks for the endpoint, connects, sends command 125 and decodes
 * answer 126; finished names go to the refresh callback, then the numbers and the last name go to
 * the window sink. An idle answer also triggers a seed resync and ends the thread, while a failed
 * poll is logged and repeated after the interval. The callbacks run on the poller's thread, so
 * what they share with the test is atomic or locked.
 */
#include "lookout/core/server_info.h"
#include "lookout/core/ui_sink.h"
#include "lookout/core/update_publish_state_thread.h"
#include "tests/lookout/support/recording_sink.h"
#include "tests/peers/c2s/fake_monitor_server.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <string>
#include <vector>

using namespace c2speer;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;
using kxtest::Recording_Sink;

namespace {

// The tests fill this by position: {2, 3, 2, 40, 17, 9, 4} means state 2, file_num 3, file_index
// 2, total_block 40, cur_block 17, total_files 9 and released 4.
struct Progress_Values {
  std::int16_t state;
  std::uint32_t file_num, file_index, total_block, cur_block, total_files, released;
};

// A GetScanRateResp answer frame (126).
Reply scan_answer(const Progress_Values& v, const Bytes& name_list = le(0, 4)) {
  return answer(126, concat({le(static_cast<std::uint16_t>(v.state), 2), le(v.file_num, 4), le(v.file_index, 4),
                             le(name_list.size(), 4), name_list, le(v.total_block, 4), le(v.cur_block, 4),
                             le(v.total_files, 4), le(v.released, 4)}));
}
// State 0 with equal file numbers is the answer that makes the poller finish, so scripts put it
// last to end the thread.
Reply idle_answer() { return scan_answer({0, 5, 5, 0, 0, 5, 5}); }

// The 15-byte list of "a" and "bc".
const Bytes a_and_bc = concat({le(2, 4), counted("a"), counted("bc")});

// Answers the connections in order from the list; the last one answers every later connection.
Fake_Monitor_Server::Script in_order(std::vector<Reply> replies) {
  // The counter is shared because the returned function may be copied, and copies must go on from
  // the same place. The list must not be empty, or size() - 1 would wrap. With two replies, the
  // third connection gets index 1 again.
  auto next = std::make_shared<std::atomic<std::size_t>>(0);
  return [replies = std::move(replies), next](const Request_Frame&) {
    const std::size_t i = (*next)++;
    return replies[std::min(i, replies.size() - 1)];
  };
}

class Poller : public ::testing::Test {
 protected:
  // The sink is registered before any poller exists, so the first progress call already has a
  // receiver.
  Poller() { ui_sink::set(&sink); }
  ~Poller() override {
    // The poller has to end first, as its thread uses the sink, the lock and the list of names.
    // The last two are declared after it and would otherwise be destroyed while it could still
    // call back.
    poller.reset();
    ui_sink::clear();
  }

  // A poller on the port that `port` holds at each poll, polling every few milliseconds.
  void make_poller(int timeout_seconds = 5) {
    // The timeout limits a single exchange, while the 5 ms are the pause between polls.
    poller = std::make_unique<CUpdatePublishStateThread>(
        [this] { return endpoint(); },
        [this](const std::string& path) {
          // The throw comes before the lock and the push_back, so a failing refresh leaves no name
          // behind.
          if (refresh_throws) throw std::runtime_error("refresh failed");
          std::lock_guard<std::mutex> hold(lock);
          refreshed.push_back(path);
        },
        timeout_seconds, std::chrono::milliseconds(5));
  }
  // 127.0.0.1 at the port `port` holds now.
  Monitor_Endpoint endpoint() const {
    Monitor_Endpoint at;
    // Since this runs anew for each poll, a test can move a running poller to another server just
    // by storing a new port.
    at.port = port.load();
    return at;
  }
  bool ends() {
    return kxtest::wait_for([this] { return poller->is_finished(); });
  }
  std::vector<std::string> refreshed_names() {
    // The copy is made under the lock, so the caller can compare it while the poller is still
    // adding names.
    std::lock_guard<std::mutex> hold(lock);
    return refreshed;
  }

  Recording_Sink sink;
  std::atomic<std::uint16_t> port{0};
  std::atomic<bool> refresh_throws{false};
  std::unique_ptr<CUpdatePublishStateThread> poller;
  std::mutex lock;
  std::vector<std::string> refreshed;
};

TEST_F(Poller, IdleServiceGivesOneExchangeOneResyncOneProgressAndEnds) {
  kxtest::Captured_Log log("CUpdatePublishStateThread");
  Fake_Monitor_Server server([](const Request_Frame&) { return idle_answer(); });
  port = server.port();
  make_poller();
  poller->start();
  ASSERT_TRUE(ends());

  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].type, 125);
  EXPECT_TRUE(server.received()[0].payload.empty());
  EXPECT_EQ(server.connections(), 1);
  EXPECT_EQ(sink.syncs, 1);
  ASSERT_EQ(sink.progress().size(), 1u);
  EXPECT_EQ(sink.progress()[0].state, 0);
  int finished = 0;
  // Counting equal lines, rather than asking whether one exists, also catches a message written
  // twice.
  for (const auto& line : log.lines()) finished += line.text == "Publish Movies is Finished." ? 1 : 0;
  EXPECT_EQ(finished, 1);
  EXPECT_EQ(server_info().service_unreachable, 0u);

  // The owner starts it again after the next publish request: the same object runs again.
  poller->start();
  ASSERT_TRUE(ends());
  // The server's count goes on from the first run, so 2 means one more exchange.
  EXPECT_EQ(server.connections(), 2);
  EXPECT_EQ(sink.syncs, 2);
}

TEST_F(Poller, ReportedNamesAreRefreshedInOrderAndTheLastGoesWithTheProgress) {
  kxtest::Captured_Log log("CUpdatePublishStateThread");
  // The three replies give a good list, a list that is dropped while its numbers still count, and
  // the idle answer that ends the thread.
  Fake_Monitor_Server server(in_order({
      scan_answer({2, 3, 2, 40, 17, 9, 4}, a_and_bc),
      scan_answer({2, 4, 3, 40, 30, 9, 5}, concat({le(3, 4), le(0, 4), le(0, 4)})),  // 3 names in 12 bytes
      idle_answer(),
  }));
  port = server.port();
  make_poller();
  poller->start();
  ASSERT_TRUE(ends());

  EXPECT_EQ(refreshed_names(), (std::vector<std::string>{"a", "bc"}));
  const auto progress = sink.progress();
  // The idle answer reports its progress too, so three answers make three entries.
  ASSERT_EQ(progress.size(), 3u);
  const PublishProgress& first = progress[0];
  EXPECT_EQ(first.state, 2);
  EXPECT_EQ(first.file_num, 3u);
  EXPECT_EQ(first.cur_file_idx, 2u);
  EXPECT_EQ(first.total_block_num, 40u);
  EXPECT_EQ(first.cur_block, 17u);
  EXPECT_EQ(first.total_file_num, 9u);
  EXPECT_EQ(first.total_pubedfile_num, 4u);
  EXPECT_EQ(first.last_name, "bc");
  EXPECT_EQ(progress[1].last_name, "") << "a list whose count does not fit gives no names, the numbers still go";
  EXPECT_EQ(progress[1].total_pubedfile_num, 5u);
  EXPECT_EQ(sink.syncs, 1) << "only the idle answer resynchronises";
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "num=2, string size=15"));
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "file=bc"));
}

// A packed list is a 4-byte count, then a 4-byte length and the bytes for each name. Unless it is
// longer than count x 4 + 4 it gives no names at all: for a count of 2, 12 bytes give none and 13
// give two empty names. A bad length further on ends the reading but keeps the names before it.
TEST(Poller_Names, PackedListRules) {
  const auto list = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
  struct Case {
    const char* what;
    Bytes bytes;
    std::vector<std::string> names;
  } cases[] = {
      {"two names", a_and_bc, {"a", "bc"}},
      {"empty list", le(0, 4), {}},
      {"shorter than a count", Bytes{2, 0}, {}},
      {"3 names in 12 bytes", concat({le(3, 4), le(0, 4), le(0, 4)}), {}},
      {"exactly count x 4 + 4 bytes", concat({le(2, 4), le(0, 4), le(0, 4)}), {}},
      {"two empty names and a spare byte", concat({le(2, 4), le(0, 4), le(0, 4), Bytes{7}}), {"", ""}},
      {"second entry runs past the end", concat({le(2, 4), counted("a"), le(9, 4), kxtest::text("xyz")}), {"a"}},
      {"count x 4 + 4 wraps 32 bits", concat({le(0x40000000, 4), counted("a"), counted("bc")}), {}},
      {"length wraps the offset", concat({le(2, 4), counted("a"), le(0xFFFFFFFF, 4), kxtest::text("zz")}), {"a"}},
      {"bytes after the last name", concat({a_and_bc, kxtest::text("junk")}), {"a", "bc"}},
  };
  for (const Case& c : cases) {
    // Two cases guard against 32-bit sums. 0x40000000 x 4 + 4 wraps to 4, which a 15-byte list
    // would pass. In the other, the second name begins at offset 13, and 13 + 0xFFFFFFFF wraps to
    // 12, which seems to lie inside the list.
    EXPECT_EQ(CUpdatePublishStateThread::finished_names(list(c.bytes)), c.names) << c.what;
  }
}

// Each broken answer fails its own poll; the poller goes on and the next good answer counts.
// Answers reach the console's command factory, whose WARN lines tell what was wrong with them.
TEST_F(Poller, BrokenAnswerFailsOnePollAndPollingGoesOn) {
  // The garbage case has no length field of its own: its first four bytes, "HTTP", read as a
  // little-endian number give 0x50545448, or more than a billion bytes.
  struct Case {
    const char* what;
    Reply reply;
    std::vector<std::string> factory_warnings;
  } cases[] = {
      {"close without answer", close_silently(), {}},
      {"half an answer", half(frame(126, Bytes(30, 0))), {}},
      {"length 0xFFFFFFFF", raw(le(0xFFFFFFFF, 4)), {}},
      {"length above the cap", raw(le(CUpdatePublishStateThread::k_max_answer + 1, 4)), {}},
      {"garbage", raw(kxtest::text("HTTP/1.0 400 Bad Request\r\n\r\n")), {}},
      {"answer of another request", answer(132, le(1, 2)), {}},
      {"answer of an id the console has no class for",
       answer(128, le(0, 2)),
       {"unexpected cmd typeid: 128", "can not create c2s command by typeid 128"}},
      {"answer too short", answer(126, le(2, 2)), {"failed to decode parameters of admin command 'GET_SCAN_RATE_RESP'"}},
      {"stall", stall(), {}},
  };
  for (const Case& c : cases) {
    kxtest::Captured_Log log("CUpdatePublishStateThread");
    kxtest::Captured_Log factory_log("C2SCommandFactory");
    Fake_Monitor_Server server(in_order({c.reply, idle_answer()}));
    port = server.port();
    // One second instead of five keeps the stalled case short, as that poll ends only by its
    // timeout.
    make_poller(1);
    // The sink lives as long as the fixture, so its count must go back to zero for each case, and
    // before the new thread starts.
    sink.syncs = 0;
    poller->start();
    ASSERT_TRUE(ends()) << c.what;
    // One connection for the broken answer and one for the idle answer: a poll that failed does
    // not go on using its old connection.
    EXPECT_EQ(server.connections(), 2) << c.what;
    int failures = 0;
    for (const auto& line : log.lines()) failures += line.text == "GetScanStateRespCmd() failed. " ? 1 : 0;
    EXPECT_EQ(failures, 1) << c.what;
    EXPECT_EQ(sink.syncs, 1) << c.what;
    EXPECT_EQ(server_info().service_unreachable, 0u) << c.what << ": the connection was accepted";
    std::vector<std::string> warnings;
    for (const auto& line : factory_log.lines()) {
      if (line.level == log4cplus::WARN_LOG_LEVEL) warnings.push_back(line.text);
    }
    // The whole list is compared, so an empty expectation also means that the factory gave no
    // warning.
    EXPECT_EQ(warnings, c.factory_warnings) << c.what;
  }
}

TEST_F(Poller, ServiceDownSetsUnreachableUntilItAnswersAgain) {
  kxtest::Captured_Log log("CUpdatePublishStateThread");
  kxtest::Closed_Port down;
  port = down.port;
  // This value is shared by the whole process. Clearing it first makes sure that the 1 seen below
  // was set by this poller.
  server_info().service_unreachable = 0;
  make_poller();
  poller->start();
  // It keeps trying: several failed polls, each logged.
  ASSERT_TRUE(kxtest::wait_for([&] {
    int failures = 0;
    for (const auto& line : log.lines()) failures += line.text == "GetScanStateRespCmd() failed. " ? 1 : 0;
    return failures >= 3;
  }));
  EXPECT_EQ(server_info().service_unreachable, 1u);
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "GetScanStateRespCmd connect 127.0.0.1:" + std::to_string(down.port) + " error. "));
  EXPECT_FALSE(poller->is_finished());
  // Failed polls must not reach the window, which would otherwise show numbers that no service
  // sent.
  EXPECT_TRUE(sink.progress().empty());

  Fake_Monitor_Server server([](const Request_Frame&) { return idle_answer(); });
  // The server is already listening when its port is stored, so the running poller finds it at its
  // next poll without a restart.
  port = server.port();
  ASSERT_TRUE(ends());
  EXPECT_EQ(server_info().service_unreachable, 0u);
  EXPECT_EQ(sink.syncs, 1);
}

// A poll that throws (here the seed refresh) is one failed poll, not the end of the thread:
// the owner would otherwise take publishing as finished.
TEST_F(Poller, ExceptionInAPollIsLoggedAndPollingGoesOn) {
  kxtest::Captured_Log log("CUpdatePublishStateThread");
  // The first answer carries names because the refresh callback, which does the throwing, is
  // called only for names.
  Fake_Monitor_Server server(in_order({scan_answer({2, 1, 1, 4, 1, 3, 0}, a_and_bc), idle_answer()}));
  port = server.port();
  refresh_throws = true;
  make_poller();
  poller->start();
  ASSERT_TRUE(ends());
  // The second connection proves that the thread outlived the exception.
  EXPECT_EQ(server.connections(), 2);
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "refresh failed"));
  EXPECT_EQ(sink.syncs, 1);
}

TEST_F(Poller, StopDuringTheWaitEndsItAtOnce) {
  Fake_Monitor_Server server([](const Request_Frame&) { return idle_answer(); });
  port = server.port();
  // A wait far longer than any test: only the stop event can end it.
  poller = std::make_unique<CUpdatePublishStateThread>([this] { return endpoint(); }, nullptr, 5,
                                                       std::chrono::hours(1));
  poller->start();
  poller->stop();
  EXPECT_TRUE(poller->is_finished());
  // The interval also comes before the first poll, so a stop during it leaves the server without a
  // single connection.
  EXPECT_EQ(server.connections(), 0);
}

// Stopping during an exchange waits for that exchange and its progress call.
TEST_F(Poller, StopDuringAnExchangeFinishesThatPoll) {
  std::promise<void> asked;
  std::promise<void> release;
  // The handler can run again for a later connection. A shared future can be waited on many times,
  // and once released it no longer blocks.
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> served{0};
  Fake_Monitor_Server server([&](const Request_Frame&) {
    // Only the first request may set the promise, since a second set_value would throw.
    if (served++ == 0) asked.set_value();
    released.wait();
    return scan_answer({2, 1, 1, 4, 1, 3, 0}, a_and_bc);
  });
  port = server.port();
  make_poller();
  poller->start();
  asked.get_future().wait();
  poller->signal_stop();  // stop asked while the answer is still out
  // stop waits for the thread, and the thread waits for this answer, so the release has to come
  // first.
  release.set_value();
  poller->stop();
  EXPECT_TRUE(poller->is_finished());
  EXPECT_EQ(refreshed_names(), (std::vector<std::string>{"a", "bc"}));
  EXPECT_EQ(sink.progress().size(), 1u);
  // This answer is not idle and would normally lead to another poll. A single connection shows
  // that the stop request was seen right after the exchange.
  EXPECT_EQ(server.connections(), 1);
}

}  // namespace
