/*
 * Checks how CIDDownTimesHandler keeps its list of files, writes dated statistics lines and sends
 * movie drops to a server played by a local peer. Some tests use the calls that queue a command,
 * with or without the handler's thread running; others pass commands straight to handle_action and
 * look at the result at once. Where a line's content or the moment of a retry is compared, the
 * test supplies the clock. A thread that was started has to end before its handler is destroyed.
 */
#include "tessera/hub/cid_down_times_handler.h"
#include "tests/peers/stats/movie_union_server.h"
#include "tests/support/captured_log.h"
#include "tests/tessera/stats_down_times/down_times_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using down_times_test::read_file;
using down_times_test::start_ms;
using down_times_test::wait_for;
using stats_test::Test_App;
using test_peers::Movie_Union_Server;
using test_peers::Union_Answer;
using test_peers::Union_Script;
using Cmd = CIDDownTimesHandler::CIDDownTimesCmd;

const std::string prefix = "0123456789abcdefghi";
const std::string suffix = "ihgfedcba9876543210";

// Twenty consecutive byte values, so the hex text of a statistics line can be written down by
// hand: cid_of(0xA0) runs from A0 to B3, cid_of(0x10) from 10 to 23.
std::array<std::uint8_t, 20> cid_of(std::uint8_t first) {
  std::array<std::uint8_t, 20> cid{};
  for (std::size_t i = 0; i < cid.size(); ++i) cid[i] = static_cast<std::uint8_t>(first + i);
  return cid;
}

// Builds what handle_action takes, bypassing the queue. The tests show the types: 0 registers a
// file, 1 unregisters it, 2 queries it, 4 drops a movie, and 3 is unknown. A drop also needs mid,
// which the caller sets afterwards.
Cmd action(std::uint32_t type, std::uint8_t first = 0xA0, std::uint64_t size = 123456, std::uint64_t uploaded = 0) {
  Cmd c;
  c.type = type;
  auto cid = cid_of(first);
  std::copy(cid.begin(), cid.end(), c.cid);
  c.filesize = size;
  c.uploaded = uploaded;
  return c;
}

// A handler whose thread is ended before it goes, whatever the test did.
struct Running {
  explicit Running(CIDDownTimesHandler& h) : handler(h) {}
  // A failed ASSERT returns from the test early, and this covers that path too. Declare the guard
  // after the handler and after whatever the clock reads: locals go in reverse order, so the
  // thread ends while those still exist.
  ~Running() { EXPECT_TRUE(handler.terminate()); }
  CIDDownTimesHandler& handler;
};

class Down_Times : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = stats_test::temp_folder("down-times");
    stat_prefix_ = (dir_ / "cid_downtimes_").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }

  std::map<std::string, std::string> enabled() const {
    return {{"seedhost.cid.downtimes.stat.enabled", "1"},
            {"seedhost.cid.downtimes.stat.file", stat_prefix_},
            {"seedhost.cid.downtimes.action.queue.empty.waitms", "20"}};
  }
  std::string stat_file(std::int64_t ms) const {
    return stat_prefix_ + down_times_test::date_of(static_cast<std::time_t>(ms / 1000));
  }

  std::filesystem::path dir_;
  std::string stat_prefix_;
};

}  // namespace

TEST_F(Down_Times, RegisteredFileGetsALineAtOnceAndThenOnePerQuery) {
  Test_App t(enabled());
  CIDDownTimesHandler handler(t.app());
  // Atomic because the handler's thread reads the clock while the test moves it. The 123 ms must
  // not show: the first line says 1700000000s.
  std::atomic<std::int64_t> now{start_ms + 123};
  handler.set_clock([&] { return now.load(); });
  ASSERT_TRUE(handler.start());
  Running running(handler);

  const auto cid = cid_of(0xA0);
  const std::string hex = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3";
  handler.register_cid_downtimes(cid.data(), 20, 123456);
  const std::string path = stat_file(start_ms);
  ASSERT_TRUE(wait_for([&] { return read_file(path).size() > 0; }));
  const std::time_t t0 = start_ms / 1000;
  // Registration leaves no earlier query time to count from, so the interval is start_ms / 1000,
  // and both counts are 0.
  std::string expected = "[" + down_times_test::hms_of(t0) + ", 1700000000s][" + hex + ", 123456][0, 0]\n";
  EXPECT_EQ(read_file(path), expected) << "a first query counts from 1970";

  now += 300 * 1000;
  const std::uint32_t counters[5] = {1, 2, 3, 4, 5};
  handler.query_cid_downtimes(cid.data(), 20, 123456, 987654321, counters);
  // The first line is already in the file, so waiting for a non-empty file would pass too early.
  ASSERT_TRUE(wait_for([&] { return read_file(path).size() > expected.size(); }));
  expected += "[" + down_times_test::hms_of(t0 + 300) + ", 300s][" + hex + ", 123456][987654321, 0]\n";
  EXPECT_EQ(read_file(path), expected);
}

// No thread is started: handle_action works on the test's thread, so log and folder can be checked
// straight away. Registering by itself writes no line, and neither does a query for a file that is
// not in the list.
TEST_F(Down_Times, ActionsOnKnownAndUnknownFilesAreLoggedAndChangeNothingElse) {
  struct Case {
    std::vector<Cmd> actions;
    const char* warning;
  };
  const std::string hex = "A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B2B3";
  // In the fifth case the cid matches but the size does not, 999 against the registered 123456,
  // and the file counts as unknown.
  const std::vector<Case> cases = {
      {{action(0), action(0)}, "already in the list, no need to register."},
      {{action(1)}, "not in the cid-list when try to unregister it."},
      {{action(2)}, "not in the cid-list when query CID down-times."},
      {{action(0), action(1), action(2)}, "not in the cid-list when query CID down-times."},
      {{action(0), action(2, 0xA0, 999)}, "not in the cid-list when query CID down-times."},
      {{action(3)}, "unknown action type: 3"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    Test_App t(enabled());
    CIDDownTimesHandler handler(t.app());
    kxtest::Captured_Log log("CIDDownTimesHandler");
    for (const Cmd& c : cases[i].actions) handler.handle_action(c);
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, cases[i].warning)) << "case " << i;
    EXPECT_TRUE(std::filesystem::is_empty(dir_)) << "case " << i << ": no statistics line";
  }
}

// The first file shares its size with the second and its cid with the third. If either half were
// left out of the key, one of the registrations would be reported as a duplicate.
TEST_F(Down_Times, FilesAreKeyedBySizeAndCid) {
  Test_App t(enabled());
  CIDDownTimesHandler handler(t.app());
  handler.set_clock([] { return start_ms; });
  kxtest::Captured_Log log("CIDDownTimesHandler");
  for (const Cmd& c : {action(0, 0x10, 500), action(0, 0x20, 500), action(0, 0x10, 400)}) handler.handle_action(c);
  EXPECT_FALSE(log.has(log4cplus::WARN_LOG_LEVEL, "already in the list"));
  for (const Cmd& c : {action(2, 0x20, 500), action(2, 0x10, 400), action(2, 0x10, 500)}) handler.handle_action(c);
  EXPECT_FALSE(log.has(log4cplus::WARN_LOG_LEVEL, "not in the cid-list"));
  const std::string lines = read_file(stat_file(start_ms));
  EXPECT_NE(lines.find("202122232425262728292A2B2C2D2E2F30313233, 500]"), std::string::npos) << lines;
  EXPECT_NE(lines.find("101112131415161718191A1B1C1D1E1F20212223, 400]"), std::string::npos) << lines;
}

TEST_F(Down_Times, StatisticsFileProblemsLoseOnlyTheLine) {
  struct Case {
    std::string prefix;
    const char* warning;
  };
  for (const Case& c : {Case{"", "CID down-times stat filepath is empty, please update configuration."},
                        Case{(dir_ / "missing" / "x_").string(), "failed to open file '"}}) {
    auto settings = enabled();
    settings["seedhost.cid.downtimes.stat.file"] = c.prefix;
    Test_App t(settings);
    CIDDownTimesHandler handler(t.app());
    kxtest::Captured_Log log("CIDDownTimesHandler");
    // The query is what writes the line, so the file must be registered first; otherwise the
    // handler would only warn about an unknown file.
    handler.handle_action(action(0));
    handler.handle_action(action(2));
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, c.warning)) << c.prefix;
  }
}

// The handler is not started, so nothing takes commands off the queue and queue_size() shows what
// was accepted.
TEST_F(Down_Times, BadOrDisabledCallsQueueNothing) {
  const auto cid = cid_of(1);
  const std::uint32_t counters[5] = {};
  {
    Test_App t({});  // download counting is off by default
    CIDDownTimesHandler handler(t.app());
    handler.register_cid_downtimes(cid.data(), 20, 1);
    handler.unregister_cid_downtimes(cid.data(), 20, 1);
    handler.query_cid_downtimes(cid.data(), 20, 1, 0, counters);
    EXPECT_EQ(handler.queue_size(), 0);
    handler.cancel_movie(5);
    EXPECT_EQ(handler.queue_size(), 1) << "movie drops do not depend on download counting";
  }
  Test_App t(enabled());
  CIDDownTimesHandler handler(t.app());
  kxtest::Captured_Log log("CIDDownTimesHandler");
  // One bad argument at a time: a null cid with the right length 20, then a real cid with length
  // 19. The cast gives both elements one type, without which the loop could not deduce the list.
  for (const std::uint8_t* id : {static_cast<const std::uint8_t*>(nullptr), cid.data()}) {
    const std::size_t length = id ? 19 : 20;
    handler.register_cid_downtimes(id, length, 1);
    handler.unregister_cid_downtimes(id, length, 1);
    handler.query_cid_downtimes(id, length, 1, 0, counters);
  }
  EXPECT_EQ(handler.queue_size(), 0);
  for (const char* f : {"register_cid_downtimes", "unregister_cid_downtimes", "query_cid_downtimes"}) {
    EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, std::string("invalid parameters in ") + f + "() function!")) << f;
  }
}

// With capacity 2 and no thread to empty the queue, the registrations of sizes 0 and 1 take both
// places; size 2 and the movie drop are then refused, each with its own warning.
TEST_F(Down_Times, FullQueueLosesTheActionWithAWarning) {
  auto settings = enabled();
  settings["seedhost.cid.downtimes.action.queue.capacity"] = "2";
  Test_App t(settings);
  CIDDownTimesHandler handler(t.app());
  kxtest::Captured_Log log("CIDDownTimesHandler");
  const auto cid = cid_of(1);
  for (int i = 0; i < 3; ++i) handler.register_cid_downtimes(cid.data(), 20, static_cast<std::uint64_t>(i));
  handler.cancel_movie(1);
  EXPECT_EQ(handler.queue_size(), 2);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "push register_cid_downtimes cmd to queue failed."));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "push cancel movie cmd to queue failed."));
}

TEST_F(Down_Times, ThreadRunsUnlessBothCountingAndPeerQueriesAreOff) {
  {
    Test_App t({{"seedhost.cid.downtimes.action.queue.empty.waitms", "20"}});
    CIDDownTimesHandler handler(t.app());
    ASSERT_TRUE(handler.start());
    Running running(handler);
    EXPECT_TRUE(wait_for([&] { return handler.last_active_time() > 0; })) << "defaults: the thread polls";
  }
  // Counting is off by default, so switching off the peer queries as well leaves the thread
  // nothing to do. start() still succeeds; the thread then ends by itself, before its first poll,
  // so no Running guards this handler.
  Test_App t({{"seedhost.query.online.peerrc.count.enabled", "0"}});
  CIDDownTimesHandler handler(t.app());
  kxtest::Captured_Log log("CIDDownTimesHandler");
  ASSERT_TRUE(handler.start());
  EXPECT_TRUE(wait_for([&] { return !handler.is_started(); }));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "stat-hub processing disabled, so stat-hub handler will not run!"));
  EXPECT_EQ(handler.last_active_time(), 0u);
}

TEST_F(Down_Times, ZeroPopWaitStillLetsTheThreadStop) {
  Test_App t({{"seedhost.cid.downtimes.action.queue.empty.waitms", "0"}});
  CIDDownTimesHandler handler(t.app());
  ASSERT_TRUE(handler.start());
  EXPECT_TRUE(handler.terminate(10000));
}

// A complete answer settles a drop, whether its result is 0 or 3; retrying is for exchanges that
// end without one.
TEST_F(Down_Times, MovieDropAnswersAreNotRetried) {
  struct Case {
    std::string key;
    Union_Script answer;
    std::size_t requests;
  };
  for (const Case& c : {Case{"server-1", {Union_Answer::result, 0, ""}, 1}, Case{"server-1", {Union_Answer::result, 3, ""}, 1},
                        Case{"", {Union_Answer::result, 0, ""}, 0}}) {
    Movie_Union_Server server(prefix, suffix);
    server.script({c.answer});
    Test_App t({{"seedhost.server.id.key", c.key},
                {"seedhost.movie.union.server.ip", "127.0.0.1"},
                {"seedhost.movie.union.server.port", std::to_string(server.port())},
                {"seedhost.movie.union.digest.prefix", prefix},
                {"seedhost.movie.union.digest.suffix", suffix},
                {"seedhost.movie.union.retry.delay.ms", "1"}});
    CIDDownTimesHandler handler(t.app());
    kxtest::Captured_Log log("CIDDownTimesHandler");
    Cmd cancel = action(4);
    cancel.mid = 0x00ABCDEF;
    // The exchange runs inside this call, so the server's list can be read as soon as it returns.
    handler.handle_action(cancel);
    ASSERT_EQ(server.requests().size(), c.requests) << c.key;
    if (c.requests > 0) {
      EXPECT_EQ(server.requests()[0].key, c.key);
      EXPECT_EQ(server.requests()[0].mid, 0x00ABCDEFu);
      EXPECT_TRUE(server.requests()[0].digest_ok);
      EXPECT_FALSE(log.has(log4cplus::INFO_LOG_LEVEL, "next attempt")) << "answered drops are not retried";
    } else {
      EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "because  server_id_key is null so can not drop_mid_of_movie!"));
    }
  }
}

// A drop the movie-union server does not answer is never given up: tried again after pauses
// that double up to ten minutes, while the server stays away for half an hour of the handler's
// clock, and once more when it is back. A second drop of the same movie joins the waiting one.
TEST_F(Down_Times, FailedMovieDropIsRetriedWithoutLimitUntilTheServerAnswers) {
  Movie_Union_Server server(prefix, suffix);
  // More refusals than the half hour can use up, as nine attempts fall into it.
  server.script(std::vector<Union_Script>(100, Union_Script{Union_Answer::close_at_once, 0, ""}));
  Test_App t({{"seedhost.server.id.key", "server-2"},
              {"seedhost.movie.union.server.ip", "127.0.0.1"},
              {"seedhost.movie.union.server.port", std::to_string(server.port())},
              {"seedhost.movie.union.digest.prefix", prefix},
              {"seedhost.movie.union.digest.suffix", suffix},
              {"seedhost.movie.union.retry.max.attempts", "4"},  // no longer a limit
              {"seedhost.movie.union.retry.delay.ms", "5000"}});
  CIDDownTimesHandler handler(t.app());
  std::int64_t now = start_ms;
  handler.set_clock([&now] { return now; });
  std::vector<std::int64_t> attempts;  // seconds of the handler's clock
  // Stamps new requests with the clock's present time, so it has to run after each step and before
  // the clock moves on.
  auto note_attempts = [&] {
    while (server.requests().size() > attempts.size()) attempts.push_back((now - start_ms) / 1000);
  };

  Cmd cancel = action(4);
  cancel.mid = 77;
  handler.handle_action(cancel);
  handler.handle_action(cancel);
  note_attempts();
  EXPECT_EQ(attempts.size(), 1u) << "the second drop of movie 77 waits with the first";
  EXPECT_EQ(handler.pending_drops(), 1u);
  // One-second steps catch a retry in the very second it falls due; a coarser step would shift its
  // time and those after it.
  for (int second = 1; second <= 30 * 60; ++second) {
    now += 1000;
    handler.run_due_retries();
    note_attempts();
  }
  server.script({});  // the server is back and answers every request
  // Fifteen minutes exceed the longest pause of ten, so the waiting drop must fall due within this
  // loop.
  for (int second = 0; second < 15 * 60 && handler.pending_drops() > 0; ++second) {
    now += 1000;
    handler.run_due_retries();
    note_attempts();
  }
  // The pauses are 5, 10, 20, 40, 80, 160 and 320 s; the next would be 640 and is held at 600. The
  // last failure at 1235 puts the next attempt at 1835, 35 s after the server came back at 1800.
  const std::vector<std::int64_t> expected = {0, 5, 15, 35, 75, 155, 315, 635, 1235, 1835};
  EXPECT_EQ(attempts, expected);
  EXPECT_EQ(handler.pending_drops(), 0u);
  for (const auto& request : server.requests()) EXPECT_EQ(request.mid, 77u);
}
