/*
 * Tests the worker that takes numbered requests, exchanges frames with the monitor service and
 * reports 0 for success or 1 for failure through each request's completion. A test starts the
 * worker on the port of a Fake_Monitor_Server, whose lambda chooses the reply, or on a closed port
 * when the service must be down. It then compares the result with what the server received and
 * with the traces left in server_info(), the log, the consumed answers or the settings file.
 */
#include "worker_fixture.h"

#include "lookout/core/server_info.h"
#include "tests/peers/c2s/fake_monitor_server.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <sstream>
#include <thread>

using namespace c2speer;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;

namespace {

class CommandWorker : public ::testing::Test, public workertest::Worker_Fixture {};

// Operation 2 on a single path whose flag is set. The parameter bytes have the same layout as the
// payload that goes out.
const Bytes file_op = concat({Bytes{2}, workertest::Worker_Fixture::path_params({{true, "/m/films"}})});
const Bytes file_op_answer = c2speer::frame(136, le(0, 2));

TEST_F(CommandWorker, FileOperationIsSentAndAnswered) {
  // The answer carries a result of 5 on purpose, to show that only a decodable answer counts, not
  // the value in it.
  Fake_Monitor_Server server([](const Request_Frame&) { return answer(136, le(5, 2)); });
  start_worker(server.port());
  EXPECT_EQ(run(4, file_op), 0) << "the result inside the answer does not change the outcome";
  ASSERT_EQ(server.received().size(), 1u);
  EXPECT_EQ(server.received()[0].type, 135);
  EXPECT_EQ(server.received()[0].payload, concat({Bytes{2}, le(1, 4), Bytes{1}, counted("/m/films")}));
  EXPECT_EQ(server_info().service_unreachable, 0u);
}

// Every answer that is not a whole, decodable frame of the request's answer type fails.
TEST_F(CommandWorker, BrokenAnswersFail) {
  // The length is four little-endian bytes and the type two. The lone 0x88 is thus just the low
  // half of type 136, and the garbage is another huge length, since "HTTP" reads as 1347703880.
  // The last case has one byte where the result takes two.
  struct Case {
    const char* what;
    Reply reply;
  } cases[] = {
      {"close without answer", close_silently()},
      {"half an answer", half(file_op_answer)},
      {"length 0", raw(le(0, 4))},
      {"length 1", raw(concat({le(1, 4), Bytes{0x88}}))},
      {"huge length", raw(le(0x7FFFFFFF, 4))},
      {"stall", stall()},
      {"garbage", raw(kxtest::text("HTTP/1.0 400 Bad Request\r\n\r\n"))},
      {"answer of another request", answer(134, le(0, 2))},
      {"answer too short for its result", answer(136, Bytes{0})},
  };
  for (const Case& c : cases) {
    // A fresh server and worker for each case, so a connection spoiled by one reply cannot affect
    // the next.
    Fake_Monitor_Server server([&](const Request_Frame&) { return c.reply; });
    start_worker(server.port());
    EXPECT_EQ(run(4, file_op), 1) << c.what;
    EXPECT_EQ(run(8, Bytes{1}), 1) << c.what;  // the seed request reads its answer the same way
    EXPECT_TRUE(consumed_answers().empty()) << c.what;
  }
}

TEST_F(CommandWorker, ServiceDownSetsUnreachableAndALaterConnectClearsIt) {
  start_worker(kxtest::closed_port());
  EXPECT_EQ(run(7), 1);
  EXPECT_EQ(server_info().service_unreachable, 1u);
  // Cleared by hand, so that the 1 expected below can only have been set by request 4.
  server_info().service_unreachable = 0;
  EXPECT_EQ(run(4, file_op), 1);
  EXPECT_EQ(server_info().service_unreachable, 1u);

  // This server never answers, which is enough here because request 7 sends no frame and waits for
  // none.
  Fake_Monitor_Server server([](const Request_Frame&) { return close_silently(); });
  start_worker(server.port());
  EXPECT_EQ(run(7), 0) << "request 7 only connects";
  EXPECT_EQ(server_info().service_unreachable, 0u);
  EXPECT_TRUE(server.received().empty());
}

TEST_F(CommandWorker, PortProbeWithOnlyTheUploadPortOpen) {
  Fake_Monitor_Server upload([](const Request_Frame&) { return close_silently(); });
  start_worker(kxtest::closed_port());
  server_info().CDNPort = upload.port();
  server_info().AdvPort = kxtest::closed_port();
  server_info().service_unreachable = 0;
  // One closed port is enough to fail the probe. The statuses tell which one it was: 0 for the
  // port that accepted, 1 for the one that did not.
  EXPECT_EQ(run(9), 1);
  EXPECT_EQ(server_info().CDNPortStatus, 0u);
  EXPECT_EQ(server_info().AdvPortStatus, 1u);
  EXPECT_EQ(server_info().service_unreachable, 0u) << "the probe leaves the monitor flag alone";
}

TEST_F(CommandWorker, RequestsRunInPostingOrderAlsoWhenPostedMidDrain) {
  std::promise<void> first_seen;
  std::promise<void> release;
  std::shared_future<void> released = release.get_future().share();
  std::atomic<int> served{0};
  Fake_Monitor_Server server([&](const Request_Frame&) {
    // Only the first request is held back. The test also relies on this branch running once, as a
    // second set_value on the same promise would throw.
    if (served++ == 0) {
      first_seen.set_value();
      released.wait();
    }
    return answer(136, le(0, 2));
  });
  start_worker(server.port(), 20);
  std::mutex lock;
  std::vector<int> order;
  auto post_tagged = [&](int tag) {
    auto request = std::make_unique<Request>(4, static_cast<std::uint32_t>(file_op.size()));
    std::copy(file_op.begin(), file_op.end(), request->param.data());
    // The tag is copied because post_tagged has returned by the time the completion runs. The list
    // is locked because the test thread reads it while completions add to it.
    request->completion.add([&, tag](int result) {
      std::lock_guard<std::mutex> hold(lock);
      // A failed request is noted as a negative tag, so the comparison at the end checks success
      // together with order.
      order.push_back(result == 0 ? tag : -tag);
    });
    worker->push(std::move(request));
  };
  post_tagged(1);
  first_seen.get_future().wait();  // the worker is draining: it handles request 1
  // Requests 2 and 3 are queued while request 1 still waits for its answer; only then is the
  // server released.
  post_tagged(2);
  post_tagged(3);
  release.set_value();
  ASSERT_TRUE(kxtest::wait_for([&] {
    std::lock_guard<std::mutex> hold(lock);
    return order.size() == 3;
  }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST_F(CommandWorker, BadIdLogsOneFatalAndFiresNothing) {
  kxtest::Captured_Log log("CMonitorCmdHandler");
  start_worker(kxtest::closed_port());
  std::atomic<int> fired{0};
  // These ids lie just below and just above 3 to 9, the ids that the other tests use.
  for (std::uint32_t id : {2u, 10u}) {
    auto request = std::make_unique<Request>(id, 0);
    request->completion.add([&](int) { ++fired; });
    worker->push(std::move(request));
  }
  // Requests run in posting order, so once this one has returned, both bad ids have been handled
  // and the counts below are final.
  EXPECT_EQ(run(7), 1);  // served after them: they are done
  EXPECT_EQ(fired, 0);
  int fatal = 0;
  // Each bad id logs one fatal line, which makes two in all.
  for (const auto& line : log.lines()) fatal += line.level == log4cplus::FATAL_LOG_LEVEL;
  EXPECT_EQ(fatal, 2);
  EXPECT_TRUE(log.has(log4cplus::FATAL_LOG_LEVEL, "bad cmd: 2"));
  EXPECT_TRUE(log.has(log4cplus::FATAL_LOG_LEVEL, "bad cmd: 10"));
}

TEST_F(CommandWorker, StopWaitsForAStalledHandler) {
  Fake_Monitor_Server server([](const Request_Frame&) { return stall(); });
  start_worker(server.port(), 2);
  std::future<int> stalled = post(4, file_op);
  std::future<int> queued = post(7);
  // Once the server holds the request, the worker is inside its handler, so stop is called in the
  // middle of it and not before it began.
  ASSERT_TRUE(kxtest::wait_for([&] { return server.received().size() == 1; }));
  worker->stop();
  // A wait of zero seconds only asks whether the result is there already, which shows that stop
  // itself waited for the handler.
  EXPECT_EQ(stalled.wait_for(std::chrono::seconds(0)), std::future_status::ready) << "stop returned mid-handler";
  EXPECT_EQ(stalled.get(), 1);
  // Queued requests are dropped with the worker, their completions never fired.
  worker.reset();
  // Destroying a promise that was never fulfilled makes get() throw future_error; a completion
  // that had fired would have given a value instead.
  EXPECT_THROW(queued.get(), std::future_error);
}

TEST_F(CommandWorker, HandlerExceptionFailsOnlyItsOwnRequest) {
  Fake_Monitor_Server server([](const Request_Frame& r) {
    // Type 131 is what request 8 sends. Its answer here is well formed, with result 0 and no
    // records, so the failure below comes from the consumer and not from decoding.
    return r.type == 131 ? answer(132, concat({le(0, 2), le(0, 4)})) : answer(136, le(0, 2));
  });
  start_worker(server.port());
  consumer_throws = true;
  kxtest::Captured_Log log("CMonitorCmdHandler");
  EXPECT_EQ(run(8, Bytes{1}), 1);
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "consumer failed"));
  EXPECT_EQ(run(4, file_op), 0) << "the worker goes on";
}

TEST_F(CommandWorker, SeedInformation) {
  const Bytes seed = concat({counted("/m/a.rm"), le(1234, 8), le(300, 4), le(1, 4), counted("http://h/m/a.rm"),
                             counted("b"), counted("p"), counted("r"), counted("t")});
  // Atomic because the test changes it while the server's handler reads it.
  std::atomic<int> mode{0};
  Fake_Monitor_Server server([&](const Request_Frame&) {
    switch (mode.load()) {
      case 0: return answer(132, concat({le(0, 2), le(1, 4), seed}));
      case 1: return answer(132, le(1, 2));
      default: return answer(132, concat({le(0, 2), le(2, 4), seed}));  // a record short
    }
  });
  start_worker(server.port());
  EXPECT_EQ(run(8, concat({Bytes{0, 1}, counted("/m")})), 0);
  EXPECT_EQ(server.received().at(0).payload, concat({Bytes{0, 1}, counted("/m")}));
  auto answers = consumed_answers();
  // The list of consumed answers grows over the whole test, so the count of 1 at the end is still
  // this first answer.
  ASSERT_EQ(answers.size(), 1u);
  EXPECT_EQ(answers[0].at(0).quma_url, "http://h/m/a.rm");

  mode = 1;
  EXPECT_EQ(run(8, Bytes{1}), 0) << "a result other than 0 succeeds";
  mode = 2;
  EXPECT_EQ(run(8, Bytes{1}), 1) << "an answer that does not decode fails";
  EXPECT_EQ(consumed_answers().size(), 1u) << "and neither reaches the seed records";
}

TEST_F(CommandWorker, MalformedParametersSendNothing) {
  Fake_Monitor_Server server([](const Request_Frame&) { return answer(136, le(0, 2)); });
  start_worker(server.port());
  // The count says three items but one follows. In the next line the text claims 100 bytes and has
  // two.
  EXPECT_EQ(run(4, concat({Bytes{2}, le(3, 4), Bytes{1}, counted("/a")})), 1) << "count above the items";
  EXPECT_EQ(run(4, concat({Bytes{2}, le(1, 4), Bytes{1}, le(100, 4), kxtest::text("/a")})), 1) << "string too long";
  EXPECT_EQ(run(8), 1) << "no parameters";
  EXPECT_EQ(run(3), 1);
  // No connection at all was made, so the parameters are checked before the worker connects.
  EXPECT_EQ(server.connections(), 0);
}

// A request frame above the publish service's limit would be dropped by it unanswered: it is
// refused before connecting, loudly.
TEST_F(CommandWorker, OverLimitRequestIsRefusedUnconnected) {
  Fake_Monitor_Server server([](const Request_Frame&) { return answer(136, le(0, 2)); });
  start_worker(server.port());
  // Each item takes 1 + 4 + 4000 bytes, so 1100 of them come to 4405500, above the limit of
  // 4194304.
  std::vector<std::pair<bool, std::string>> items(1100, {false, std::string(4000, 'p')});
  kxtest::Captured_Log log("CMonitorCmdHandler");
  EXPECT_EQ(run(4, concat({Bytes{2}, path_params(items)})), 1);
  EXPECT_EQ(server.connections(), 0);
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "request CmdFileOp of "));
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "frame limit of 4194304 bytes"));

  items.resize(25);  // 100 KB: served
  EXPECT_EQ(run(4, concat({Bytes{2}, path_params(items)})), 0);
  // One byte for the operation, four for the count and 25 items of 4005 bytes make 100130.
  EXPECT_EQ(server.received().at(0).payload.size(), 1 + 4 + 25 * (5 + 4000u));
}

// A file that cannot be opened gives an empty string, so a missing settings file shows up as a
// failed search in the test.
std::string read_file(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(CommandWorker, DefaultAdvertsAreSavedEvenWhenTheServiceIsDown) {
  start_worker(kxtest::closed_port());
  const Bytes params = concat({Bytes{1}, counted("buf.swf"), counted("pause.swf"), counted("run.swf"), counted("text")});
  // The request still fails, since the service is down; the file read next shows that saving does
  // not depend on that result.
  EXPECT_EQ(run(3, params), 1);
  const std::string saved = read_file(tree().path() / "dat" / "monitor.dat");
  EXPECT_NE(saved.find("seedhost.advconfig.default.buffer=buf.swf\n"), std::string::npos) << saved;
  EXPECT_NE(saved.find("seedhost.advconfig.default.text=text\n"), std::string::npos) << saved;
}

// Requests 5 and 6 take their entries from the settings store when they run.
TEST_F(CommandWorker, DomainAndFilterListsFromTheStore) {
  // An answer type is the request type plus one, so this one handler serves both 137 and 139.
  Fake_Monitor_Server server([](const Request_Frame& r) { return answer(static_cast<std::uint16_t>(r.type + 1), le(0, 2)); });
  // The stream is a temporary that closes at the end of the statement, so the settings are on disk
  // before the worker starts.
  std::ofstream(tree().path() / "dat" / "monitor.dat")
      << "seedhost.authdomain.config.count=3\n"
         "seedhost.authdomain.config.0.valid=1\nseedhost.authdomain.config.0.type=1\n"
         "seedhost.authdomain.config.0.domain=default\n"
         "seedhost.authdomain.config.1.valid=0\nseedhost.authdomain.config.1.domain=off.example\n"
         "seedhost.authdomain.config.2.valid=1\nseedhost.authdomain.config.2.type=-1\n"
         "seedhost.authdomain.config.2.domain=bad.example\n"
         "seedhost.ipfilter.config.count=3\n"
         "seedhost.ipfilter.config.0.valid=1\nseedhost.ipfilter.config.0.type=1\n"
         "seedhost.ipfilter.config.0.beginip=10.0.0.1\nseedhost.ipfilter.config.0.endip=10.0.0.9\n"
         "seedhost.ipfilter.config.1.valid=1\nseedhost.ipfilter.config.1.type=0\n"
         "seedhost.ipfilter.config.1.beginip=default\nseedhost.ipfilter.config.1.endip=default\n"
         "seedhost.ipfilter.config.2.valid=0\nseedhost.ipfilter.config.2.beginip=1.1.1.1\n";
  start_worker(server.port());
  EXPECT_EQ(run(5), 0);
  EXPECT_EQ(run(6), 0);
  const auto received = server.received();
  ASSERT_EQ(received.size(), 2u);
  EXPECT_EQ(received[0].type, 137);
  // Two of the three entries go out, because the one with valid=0 is left out. The type -1 is sent
  // as its 32-bit pattern 0xFFFFFFFF.
  EXPECT_EQ(received[0].payload,
            concat({le(2, 4), le(1, 4), counted("default"), le(0xFFFFFFFF, 4), counted("bad.example")}));
  EXPECT_EQ(received[1].type, 139);
  // The entry with "default" as its addresses is not sent as an item; its type 0 leads the
  // payload. Then come the count 1, the type 1 of the remaining valid entry and its two addresses,
  // with their bytes in the order they are written.
  EXPECT_EQ(received[1].payload, concat({le(0, 4), le(1, 4), le(1, 4), Bytes{10, 0, 0, 1}, Bytes{10, 0, 0, 9}}));
}

}  // namespace
