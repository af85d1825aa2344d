/*
 * Drives queued orders through the hand-off thread and checks what reaches the transfer program,
 * what is logged and what stays queued. Each test that sends fills the fixture's catalogue and
 * queue, then either calls send_cmd directly on its own thread or starts the worker and stops it.
 * The peer on a loopback port records whole request frames and answers as told. Expected frames
 * are put together here field by field, so the sender's own encoding is not used to check itself.
 */
#include "tests/support/temp_dir.h"
#include "tests/tessera/transfer_handoff/handoff_fixture.h"
#include "tests/tessera/transfer_handoff/hauler_peer.h"

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

using namespace kxtest;
using log4cplus::ERROR_LOG_LEVEL;
using log4cplus::INFO_LOG_LEVEL;
using log4cplus::WARN_LOG_LEVEL;

namespace {

// The sequence word carries the sender's clock: blanked before comparing frames.
Bytes without_sequence(Bytes frame) {
  // Bytes 8 to 11 are the third word of the 16-byte header; request_frame writes zero there, so
  // the two compare equal. The frame must hold at least 12 bytes.
  for (int i = 8; i < 12; ++i) frame[i] = 0;
  return frame;
}

Bytes request_frame(const std::array<std::uint8_t, 20>& cid, std::uint64_t size, Bytes address, std::uint16_t port,
                    const std::string& path) {
  const Bytes body = concat({le(409, 2), le(20, 4), Bytes(cid.begin(), cid.end()), le(size, 8), address,
                             le(port, 2), counted(path)});
  // The last header word counts the body alone, without the 16 header bytes; the peer reads that
  // many bytes after the header.
  return concat({le(10, 4), le(0x4C27D9E5, 4), le(0, 4), le(body.size(), 4), body});
}

}  // namespace

TEST_F(Handoff_Test, QueuedOrdersReachTheTransferProgramAsRequestsInQueueOrder) {
  catalogue.add("/media/a.rm", 1000, 0x40);
  // A size above 4294967295, so a size cut to 32 bits on its way would show in the frame.
  catalogue.add("/media/films/b.wmv", 5000000000ULL, 0x50);
  Hauler_Peer hauler;
  queue.try_push(order_of("10.0.0.7", 2668, 0x10, 0x77, 1000));  // no such file: dropped, next one tried
  queue.try_push(order_of("192.168.1.20", 18080, 0x20, 0x50, 5000000000ULL));
  queue.try_push(order_of("10.0.0.7", 2668, 0x10, 0x40, 1000));
  make_thread(hauler.port())->send_cmd();

  // The peer stores a frame before it answers, and send_cmd waits for the answers, so no further
  // wait is needed before reading the frames.
  const std::vector<Bytes> frames = hauler.frames();
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(without_sequence(frames[0]),
            request_frame(id_of(0x20), 5000000000ULL, {192, 168, 1, 20}, 18080, "/media/films/b.wmv"));
  EXPECT_EQ(without_sequence(frames[1]), request_frame(id_of(0x10), 1000, {10, 0, 0, 7}, 2668, "/media/a.rm"));
  EXPECT_EQ(queue.size(), 0);
  // The count covers the whole batch of three, including the order that matches no file and is
  // dropped.
  EXPECT_TRUE(log.has(ERROR_LOG_LEVEL, " 3 will be transfer !!!"));
  EXPECT_TRUE(log.has(INFO_LOG_LEVEL, "transfer file :/media/a.rm  and filesize:1000"));
}

TEST_F(Handoff_Test, EachOrderEndsWithItsOutcome) {
  struct Case {
    const char* name;
    CFileInfo order;
    Hauler_Peer::Answer answer;
    std::uint32_t result;
    bool broken_qcid;
    // One order can cost several requests: when the peer closes without answering, the same order
    // is sent four times. Orders turned down before sending cost none.
    std::size_t requests;  // requests the transfer program receives
    log4cplus::LogLevel level;
    std::string line;
  };
  const CFileInfo good = order_of("10.1.2.3", 3000, 0x10, 0x40, 1000);
  // Results 1 and 2 both count as success, 0 as a refusal that is not tried again. The size 999
  // with the right gcid shows that both must match, and 300 fails because one part of an address
  // ends at 255.
  const Case cases[] = {
      {"accepted", good, Hauler_Peer::Answer::result, 1, false, 1, INFO_LOG_LEVEL, "send cmd success."},
      {"accepted 2", good, Hauler_Peer::Answer::result, 2, false, 1, INFO_LOG_LEVEL, "send cmd success."},
      {"refused", good, Hauler_Peer::Answer::result, 0, false, 1, ERROR_LOG_LEVEL, "recv rsp cmd, status error: 0"},
      {"no answer, four attempts", good, Hauler_Peer::Answer::close, 0, false, 4, ERROR_LOG_LEVEL,
       "remote maybe not reached."},
      {"file not loaded", order_of("10.1.2.3", 3000, 0x10, 0x40, 999), Hauler_Peer::Answer::result, 1, false, 0,
       WARN_LOG_LEVEL, "in send_cmd can not find find :  and filesize:999"},
      {"record incomplete", good, Hauler_Peer::Answer::result, 1, true, 0, WARN_LOG_LEVEL,
       "in send_cmd get qcid file:/records/media/a.rm.qcid by file:/media/a.rm  and filesize:1000 fail!!!"},
      {"bad address", order_of("10.1.2", 3000, 0x10, 0x40, 1000), Hauler_Peer::Answer::result, 1, false, 0,
       WARN_LOG_LEVEL, "bad destination address '10.1.2'"},
      {"address out of range", order_of("10.1.2.300", 3000, 0x10, 0x40, 1000), Hauler_Peer::Answer::result, 1,
       false, 0, WARN_LOG_LEVEL, "bad destination address '10.1.2.300'"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The catalogue belongs to the fixture and lives through all cases, so each case starts it
    // afresh; otherwise one broken record would spoil the cases after it.
    catalogue.files.clear();
    catalogue.broken_qcid.clear();
    catalogue.add("/media/a.rm", 1000, 0x40);
    if (c.broken_qcid) catalogue.broken_qcid.insert("/media/a.rm");
    // A capture for this case alone, so a line logged by an earlier case cannot satisfy the check.
    Captured_Log lines("SendfilecReqSvrThread");
    Hauler_Peer hauler(c.answer, c.result);
    queue.try_push(c.order);
    make_thread(hauler.port())->send_cmd();
    EXPECT_EQ(hauler.frames().size(), c.requests);
    EXPECT_TRUE(lines.has(c.level, c.line));
    EXPECT_EQ(queue.size(), 0);  // no order is queued again
  }
}

// Two files share size and gcid, and the earlier in the list wins. When either value matches no
// file the result is nullopt.
TEST_F(Handoff_Test, FirstListedFileOfSizeAndGcidIsSent) {
  catalogue.add("/media/first.rm", 1000, 0x40);
  catalogue.add("/media/second.rm", 1000, 0x40);
  catalogue.add("/media/bigger.rm", 2000, 0x40);
  struct Case {
    std::uint64_t size;
    std::uint8_t gcid;
    std::optional<std::string> path;
  };
  const Case cases[] = {{1000, 0x40, "/media/first.rm"},
                        {2000, 0x40, "/media/bigger.rm"},
                        {1000, 0x41, std::nullopt},
                        {3000, 0x40, std::nullopt}};
  for (const Case& c : cases) {
    EXPECT_EQ(SendfilecReqSvrThread::find_seed_file(catalogue.files, c.size, id_of(c.gcid).data()), c.path)
        << c.size << " " << int(c.gcid);
  }
}

// With an empty catalogue the order stays queued and nothing is sent, unlike an order that finds
// no match among loaded files, which is dropped.
TEST_F(Handoff_Test, OrdersWaitWhileTheCatalogueHasNoFiles) {
  Hauler_Peer hauler;
  queue.try_push(order_of("10.0.0.7", 2668, 0x10, 0x40, 1000));
  make_thread(hauler.port())->send_cmd();
  EXPECT_EQ(queue.size(), 1);
  EXPECT_TRUE(hauler.frames().empty());
}

TEST_F(Handoff_Test, UnreachableTransferProgramIsStartedOncePerBatch) {
  const Temp_Dir temp("kx-hauler-start");
  const std::filesystem::path& dir = temp.path();
  const std::filesystem::path program = dir / "hauler";
  const std::filesystem::path starts = dir / "starts";
  // The script adds one line per start, so the file's content counts the starts. The temporary
  // stream closes at the end of the statement, before the script is run.
  std::ofstream(program) << "#!/bin/sh\necho started >> '" << starts.string() << "'\n";
  std::filesystem::permissions(program, std::filesystem::perms::owner_all);

  catalogue.add("/media/a.rm", 1000, 0x40);
  Closed_Port closed;
  queue.try_push(order_of("10.0.0.7", 2668, 0x10, 0x40, 1000));
  queue.try_push(order_of("10.0.0.8", 2668, 0x10, 0x40, 1000));
  make_thread(closed.port, program.string())->send_cmd();

  const auto lines_reading = [&](const std::string& text) {
    int n = 0;
    for (const auto& l : log.lines()) n += l.text == text;
    return n;
  };
  // Both orders fail, each with its own line, but the start is logged once for the batch.
  EXPECT_EQ(lines_reading("hauler is not runing. and now start [ " + program.string() + " ]"), 1);
  EXPECT_EQ(lines_reading("remote maybe not reached."), 2);
  // The script may still be finishing: give it time to write its line.
  std::string text;
  // Tries up to 100 times, 50 ms apart, about 5 seconds in all, and ends early once the file has
  // content.
  for (int i = 0; i < 100 && text.empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    std::ifstream in(starts);
    text.assign(std::istreambuf_iterator<char>(in), {});
  }
  EXPECT_EQ(text, "started\n");
  std::filesystem::remove_all(dir);
}

// Two orders go through one batch with the address empty, and the complaint must appear exactly
// once, not once per order.
TEST_F(Handoff_Test, EmptyTransferProgramAddressIsReportedOnceAndDefaulted) {
  catalogue.add("/media/a.rm", 1000, 0x40);
  queue.try_push(order_of("10.0.0.7", 2668, 0x10, 0x40, 1000));
  queue.try_push(order_of("10.0.0.8", 2668, 0x10, 0x40, 1000));
  auto thread = make_thread(0);
  thread->set_hauler_ip("");
  thread->send_cmd();
  int reported = 0;
  for (const auto& l : log.lines()) reported += l.text == "hauler is not configured. don't know where it localted.";
  EXPECT_EQ(reported, 1);
}

TEST_F(Handoff_Test, ThreadRunsItsFirstBatchAtOnceAndStopsPromptly) {
  catalogue.add("/media/a.rm", 1000, 0x40);
  Hauler_Peer hauler;
  queue.try_push(order_of("10.0.0.7", 2668, 0x10, 0x40, 1000));
  auto thread = make_thread(hauler.port());
  thread->set_running(true);
  ASSERT_TRUE(thread->start());
  // Far less than the 40-second batch interval.
  EXPECT_TRUE(hauler.wait_for_frames(1, std::chrono::seconds(20)));
  // Now waiting for its next check: the stop request ends the wait.
  const auto asked = std::chrono::steady_clock::now();
  EXPECT_TRUE(thread->shutdown(5000));
  // Together with the true result of shutdown, this shows the thread ended within the limit, well
  // before a 40-second wait could run out.
  EXPECT_LT(std::chrono::steady_clock::now() - asked, std::chrono::seconds(5));
}

TEST_F(Handoff_Test, StopBreaksOffAnUnansweredRequest) {
  // The service ends the thread with terminate, which signals only the stop event.
  struct Case {
    const char* name;
    std::function<bool(SendfilecReqSvrThread&)> stop;
  };
  const Case cases[] = {
      {"shutdown", [](SendfilecReqSvrThread& t) { return t.shutdown(5000); }},
      {"terminate", [](SendfilecReqSvrThread& t) { return t.terminate(5000); }},
  };
  catalogue.add("/media/a.rm", 1000, 0x40);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Hauler_Peer hauler(Hauler_Peer::Answer::silent);
    queue.try_push(order_of("10.0.0.7", 2668, 0x10, 0x40, 1000));
    auto thread = make_thread(hauler.port());
    thread->set_running(true);
    ASSERT_TRUE(thread->start());
    // The stop must come after the request has gone out, so that it meets the thread waiting for
    // an answer the silent peer never gives. The limit of 5 seconds is below the 10-second wait,
    // so a true result means the wait was cut short.
    ASSERT_TRUE(hauler.wait_for_frames(1, std::chrono::seconds(20)));
    // The answer would be waited for 10 seconds.
    const bool ended = c.stop(*thread);
    EXPECT_TRUE(ended);
    if (!ended) thread->shutdown(30000);  // a running thread's object must not be destroyed
    // Still one frame: the broken-off request is not repeated, whereas a closed connection leads
    // to four attempts.
    EXPECT_EQ(hauler.frames().size(), 1u);
  }
}
