/*
 * Runs the statistics sender against a collector on the loopback interface and checks what
 * arrives, in what order and over which connection. The encoder turns pings and file lists into
 * messages and hands them to the handler, which queues them, connects, writes and closes once
 * nothing is left. Both live on an event loop thread, so the tests reach them through calls posted
 * to that loop and read the results from the collector or the captured log. Other cases cover a
 * stalled collector, closed connections, a refused port, a slow name lookup and a full queue.
 */
#include "tessera/hub/stat_report_handler.h"
#include "tessera/hub/stat_report_imp.h"
#include "tests/peers/stats/statistics_collector.h"
#include "tests/support/blocking_lookup.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wait_for.h"
#include "tests/tessera/stats_support/loop_thread.h"
#include "tests/tessera/stats_support/test_app.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

using stats_test::Loop_Thread;
using stats_test::Test_App;
using test_peers::Stat_Message;
using test_peers::Statistics_Collector;

// 50 ms, given as seconds and microseconds, so that tests with several connection attempts don't
// wait long between them.
const ACE_Time_Value quick_reconnect(0, 50 * 1000);

// The four low bytes of n repeat through the cid, so different indexes give different ids; the
// fixed last byte replaces only one of the copies. For n = 105 the cid starts 69 00 00 00 in hex,
// the gcid starts 96 FF FF FF and the size is 105000017.
Cid_List_Entry file_entry(std::size_t n) {
  Cid_List_Entry e;
  for (std::size_t i = 0; i < e.cid.size(); ++i) {
    e.cid[i] = static_cast<std::uint8_t>(n >> (8 * (i % 4)));
    e.gcid[i] = static_cast<std::uint8_t>(~e.cid[i]);
  }
  e.cid[19] = 0xC1;
  e.gcid[19] = 0x6C;
  e.filesize = 1000000ull * n + 17;
  return e;
}

std::vector<Cid_List_Entry> entries(std::size_t n) {
  std::vector<Cid_List_Entry> all;
  for (std::size_t i = 0; i < n; ++i) all.push_back(file_entry(i));
  return all;
}

std::string raw(const std::array<std::uint8_t, 20>& id) { return std::string(id.begin(), id.end()); }

// The handler and the encoder of one test, made and destroyed on the loop thread.
struct Sender {
  // The handler is made first because the encoder takes a pointer to it. EXPECT is used since
  // gtest's ASSERT macros return from the function, which a constructor doesn't allow. The loop is
  // held by reference, so a test must declare it before the Sender.
  Sender(Loop_Thread& loop, SeedHostApp& app, std::uint16_t port, const std::string& host = "127.0.0.1",
         proactor::Host_Resolver::Lookup lookup = {})
      : loop(loop) {
    EXPECT_TRUE(loop.call([&] {
      handler = std::make_unique<Stat_Report_Handler>(host, port, &loop.proactor(), quick_reconnect, lookup);
      imp = std::make_unique<Stat_Report_Imp>(app, handler.get());
    }));
  }
  // The encoder goes first because it was given a pointer to the handler. The loop must still be
  // running here, or the posted call would not be carried out.
  ~Sender() {
    EXPECT_TRUE(loop.call([&] {
      imp.reset();
      handler.reset();
    }));
  }
  // The three conditions are read in one call on the loop thread, so they describe the same
  // moment. An empty queue is not enough: part of a report may still be waiting to be queued, or
  // the connection may still be open.
  bool idle() {
    return loop.wait_until([&] {
      return !handler->connection_open() && handler->queued_messages() == 0 && !handler->has_pending_report();
    });
  }
  Loop_Thread& loop;
  std::unique_ptr<Stat_Report_Handler> handler;
  std::unique_ptr<Stat_Report_Imp> imp;
};

// Files of the CID-list messages in arrival order; checks that each message is complete in itself.
std::vector<std::string> listed_cids(const std::vector<Stat_Message>& messages) {
  std::vector<std::string> cids;
  for (const Stat_Message& m : messages) {
    if (m.cmd != 100) continue;
    const std::uint32_t n = m.int_param("cid_num").value_or(0);
    EXPECT_GE(n, 1u);
    EXPECT_LE(n, 100u);
    // Indexes start at 0 again in each message, and host is added once: a full message of 100
    // files has 201 strings.
    EXPECT_EQ(m.strings.size(), 2 * n + 1) << "cid, gcid per file and host";
    for (std::uint32_t i = 0; i < n; ++i) {
      const std::string* cid = m.string_param("cid" + std::to_string(i));
      EXPECT_TRUE(cid) << "index " << i;
      // EXPECT_TRUE lets the test go on after a failure, so a missing parameter must not be
      // dereferenced.
      if (cid) cids.push_back(*cid);
    }
  }
  return cids;
}

}  // namespace

TEST(Stat_Report_Handler, PingIsDeliveredAndTheConnectionClosesAfterIt) {
  Test_App t({{"seedhost.stat.report.host", "edge-3"}, {"seedhost.upload.server.bind.ip", "10.9.8.7"}});
  Statistics_Collector collector;
  Loop_Thread loop;
  Sender sender(loop, t.app(), collector.port());
  kxtest::Captured_Log log("Stat_Report_Handler");
  ASSERT_TRUE(loop.call([&] { sender.imp->ping(); }));
  ASSERT_TRUE(collector.wait_for_messages(1));
  // The collector can have the message before the sender has dealt with its finished write, so the
  // log is read only after the connection has closed.
  ASSERT_TRUE(sender.idle());
  const Stat_Message m = collector.messages()[0];
  EXPECT_EQ(m.cmd, 101);
  EXPECT_EQ(m.version, 1u);
  EXPECT_EQ(*m.string_param("host"), "edge-3");
  EXPECT_EQ(*m.int_param("client_ip"), 10u | 9u << 8 | 8u << 16 | 7u << 24);
  EXPECT_EQ(m.pid.size(), 16u);
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "part stat send complete."));
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "stat send complete."));
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "all data send complete."));
}

TEST(Stat_Report_Handler, MessagesPutWhileConnectingGoOutInOrderOnOneConnection) {
  Test_App t({});
  Statistics_Collector collector;
  Loop_Thread loop;
  Sender sender(loop, t.app(), collector.port());
  // The lambda occupies the loop thread, so no connect completion can be handled between these
  // calls and the three messages are put before any is sent.
  ASSERT_TRUE(loop.call([&] {
    sender.imp->ping();
    sender.imp->report_cid_list(entries(1));
    sender.imp->ping();
  }));
  ASSERT_TRUE(collector.wait_for_messages(3));
  const auto messages = collector.messages();
  EXPECT_EQ(messages[0].cmd, 101);
  EXPECT_EQ(messages[1].cmd, 100);
  EXPECT_EQ(messages[2].cmd, 101);
  for (const auto& m : messages) EXPECT_EQ(m.connection, 0u);
  EXPECT_EQ(collector.connections(), 1u);
}

TEST(Stat_Report_Handler, EveryPublishedFileReachesTheCollectorInOneReport) {
  struct Case {
    std::size_t files;
    std::size_t messages;
  };
  // A message holds up to 100 files: 250 give 100 + 100 + 50, and 20000 give 200 full messages.
  for (const Case c : {Case{250, 3}, Case{20000, 200}}) {
    Test_App t({});
    Statistics_Collector collector;
    Loop_Thread loop;
    Sender sender(loop, t.app(), collector.port());
    ASSERT_TRUE(loop.call([&] { sender.imp->report_cid_list(entries(c.files)); }));
    ASSERT_TRUE(collector.wait_for_messages(c.messages)) << c.files;
    ASSERT_TRUE(sender.idle());
    const auto messages = collector.messages();
    ASSERT_EQ(messages.size(), c.messages);
    // A remainder of 0 means that the last message is full, not empty.
    EXPECT_EQ(*messages.back().int_param("cid_num"), c.files % 100 ? c.files % 100 : 100);
    const std::vector<std::string> cids = listed_cids(messages);
    ASSERT_EQ(cids.size(), c.files);
    // The step of 997 samples 21 of the 20000 files, at changing positions within their messages;
    // with 250 files only the first is compared.
    for (std::size_t i = 0; i < c.files; i += 997) EXPECT_EQ(cids[i], raw(file_entry(i).cid)) << i;
    // Index 5 of the second message is file 100 + 5 = 105, so both the split and the restarted
    // numbering have to be right.
    EXPECT_EQ(*messages[1].long_param("filesize5"), file_entry(105).filesize);
    EXPECT_EQ(*messages[1].string_param("gcid5"), raw(file_entry(105).gcid));
    for (const auto& m : messages) EXPECT_EQ(m.time, messages[0].time) << "every message carries the report's time";
    EXPECT_EQ(collector.malformed(), 0u);
  }
}

TEST(Stat_Report_Handler, EmptyReportSendsNothing) {
  Test_App t({});
  Statistics_Collector collector;
  Loop_Thread loop;
  Sender sender(loop, t.app(), collector.port());
  bool quiet = false;
  ASSERT_TRUE(loop.call([&] {
    sender.imp->report_cid_list({});
    // Read in the same call as the report, before the loop can handle anything else, so a
    // connection opened and quickly closed again would not be missed.
    quiet = !sender.handler->connection_open() && sender.handler->queued_messages() == 0 &&
            !sender.handler->has_pending_report();
  }));
  EXPECT_TRUE(quiet);
}

TEST(Stat_Report_Handler, StalledCollectorNeitherBlocksTheLoopNorCrowdsOutLaterReports) {
  Test_App t({});
  Statistics_Collector collector;
  collector.receive_buffer(64 * 1024);
  // Set before the sender exists, so the collector is stalled from the first connection on.
  collector.stall(true);
  Loop_Thread loop;
  Sender sender(loop, t.app(), collector.port());
  kxtest::Captured_Log log("Stat_Report_Imp");
  // More than the send and receive buffers of a loopback connection can hold.
  constexpr std::size_t files = 60000;
  ASSERT_TRUE(loop.call([&] { sender.imp->report_cid_list(entries(files)); }));
  ASSERT_TRUE(loop.wait_until([&] { return sender.handler->connection_open(); }));
  for (int i = 0; i < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    bool held_back = false;
    // The call returning at all shows that the loop is free, while has_pending_report shows that
    // the large report is still held back. The pings are made in that state and have to arrive
    // later as well.
    ASSERT_TRUE(loop.call([&] {
      sender.imp->ping();
      held_back = sender.handler->has_pending_report();
    })) << "the event loop is blocked";
    EXPECT_TRUE(held_back) << "the collector should be holding the report back";
  }
  EXPECT_FALSE(log.has(log4cplus::WARN_LOG_LEVEL, "dropped"));
  collector.stall(false);
  // 60000 files make 600 messages, and the three pings bring the total to 603.
  ASSERT_TRUE(collector.wait_for_messages(files / 100 + 3));
  const auto messages = collector.messages();
  EXPECT_EQ(std::count_if(messages.begin(), messages.end(), [](const Stat_Message& m) { return m.cmd == 101; }), 3);
  const std::vector<std::string> cids = listed_cids(messages);
  ASSERT_EQ(cids.size(), files);
  // The count above shows that no file is missing or extra; the set shows that none came twice in
  // place of another.
  EXPECT_EQ(std::set<std::string>(cids.begin(), cids.end()).size(), files);
}

TEST(Stat_Report_Handler, CollectorClosingConnectionsDoesNotStopLaterReports) {
  Test_App t({});
  Statistics_Collector collector;
  collector.close_after(20);
  Loop_Thread loop;
  Sender sender(loop, t.app(), collector.port());
  ASSERT_TRUE(loop.call([&] { sender.imp->report_cid_list(entries(20000)); }));
  // The report has to be finished, whatever the closes cost it, before the ping is made. How many
  // of its files arrived is not checked here.
  ASSERT_TRUE(sender.idle());
  ASSERT_TRUE(loop.call([&] { sender.imp->ping(); }));
  auto has_ping = [&] {
    const auto all = collector.messages();
    return std::any_of(all.begin(), all.end(), [](const Stat_Message& m) { return m.cmd == 101; });
  };
  ASSERT_TRUE(kxtest::wait_for(has_ping)) << "a report made after the closes arrives";
  const auto messages = collector.messages();
  EXPECT_GE(collector.connections(), 2u);
  // Connections are numbered from 0, so 1 or more means that a list message came over a later one.
  EXPECT_TRUE(std::any_of(messages.begin(), messages.end(),
                          [](const Stat_Message& m) { return m.cmd == 100 && m.connection >= 1; }))
      << "the report goes on over a new connection";
  EXPECT_EQ(collector.malformed(), 0u);
}

// A server that refuses and a name that does not resolve cost the same: one queued message per
// attempt. The name is looked up once: a failure is reused, not looked up again at each attempt.
TEST(Stat_Report_Handler, RefusingServerCostsOneQueuedMessagePerAttempt) {
  for (const bool named : {false, true}) {
    SCOPED_TRACE(named ? "name that does not resolve" : "refused");
    Test_App t({});
    Loop_Thread loop;
    kxtest::Blocking_Lookup failing;  // fails once let through
    failing.open();
    Sender sender(loop, t.app(), kxtest::closed_port(), named ? "stat.example" : "127.0.0.1", failing.lookup());
    kxtest::Captured_Log log("Stat_Report_Handler");
    ASSERT_TRUE(loop.call([&] {
      // The three pings are queued before the first attempt can fail, so the counts below are
      // three failures and three drops.
      for (int i = 0; i < 3; ++i) sender.imp->ping();
    }));
    ASSERT_TRUE(sender.idle());
    int failed = 0, dropped = 0;
    for (const auto& line : log.lines()) {
      // rfind with position 0 can match only at the start of the line, so this is a prefix test,
      // and its true or false adds 1 or 0.
      failed += line.text.rfind("connect failed, errno=", 0) == 0;
      dropped += line.text.rfind("drop a stat. mb.length=", 0) == 0;
    }
    EXPECT_EQ(failed, 3);
    EXPECT_EQ(dropped, 3);
    EXPECT_TRUE(log.lines().back().text == "no stat to send. stop reconnect.") << log.lines().back().text;
    // An address in numbers needs no lookup, so the lookup function is not called for it; the name
    // is looked up once for its three attempts.
    EXPECT_EQ(failing.started(), named ? 1 : 0);
  }
}

// While the name server does not answer, messages queue without holding the loop; they go out,
// in order, once the server's name is found.
TEST(Stat_Report_Handler, MessagesWaitForTheServersNameWithoutHoldingTheLoop) {
  Test_App t({});
  Statistics_Collector collector;
  Loop_Thread loop;
  kxtest::Blocking_Lookup hanging("127.0.0.1");
  Sender sender(loop, t.app(), collector.port(), "stat.example", hanging.lookup());
  ASSERT_TRUE(hanging.wait_started(1));  // looked up as the handler is made
  ASSERT_TRUE(loop.call([&] {
    sender.imp->ping();
    sender.imp->report_cid_list(entries(3));
  }));
  // The loop answers other calls meanwhile, and nothing is lost or sent.
  std::size_t queued = 0;
  ASSERT_TRUE(loop.call([&] { queued = sender.handler->queued_messages(); }));
  // One ping and one list message, since three files fit in a single message.
  EXPECT_EQ(queued, 2u);
  EXPECT_EQ(collector.connections(), 0u);
  hanging.open();
  ASSERT_TRUE(sender.idle());
  ASSERT_TRUE(collector.wait_for_messages(2));
  EXPECT_EQ(collector.messages()[0].cmd, 101);
  EXPECT_EQ(listed_cids(collector.messages()).size(), 3u);
  EXPECT_EQ(hanging.started(), 1);
}

TEST(Stat_Report_Handler, QueueRefusesMessagesPastItsWaterMark) {
  Test_App t({});
  Loop_Thread loop;
  Sender sender(loop, t.app(), kxtest::closed_port());
  std::vector<int> results;
  ASSERT_TRUE(loop.call([&] {
    // The puts share one call, so the loop can't take a message off the queue between them, and
    // the sizes add up exactly.
    for (int i = 0; i < 7; ++i) {
      auto* header = new ACE_Message_Block(16);
      header->wr_ptr(16);
      // Header and body together make 16 + 102400 - 16 = 102400 bytes, or 100 KiB. Moving the
      // write pointers makes the blocks count as full; their contents don't matter, as no server
      // listens on the port.
      auto* body = new ACE_Message_Block(100 * 1024 - 16);
      body->wr_ptr(body->size());
      header->cont(body);
      results.push_back(sender.handler->put(header));
    }
  }));
  // 6 x 100 KiB are below 512 KiB when each arrives; the seventh finds 600 KiB queued.
  EXPECT_EQ(results, (std::vector<int>{0, 0, 0, 0, 0, 0, -1}));
}

TEST(Stat_Report_Handler, ServerAddressComesFromTheSettings) {
  Test_App set({{"seedhost.stat.server.ip", "stat.example"}, {"seedhost.stat.server.port", "4321"}});
  EXPECT_EQ(Stat_Report_Handler::server_of(set.app()).host, "stat.example");
  EXPECT_EQ(Stat_Report_Handler::server_of(set.app()).port, 4321);
  Test_App bad_port({{"seedhost.stat.server.ip", "127.0.0.1"}, {"seedhost.stat.server.port", "70000"}});
  // 70000 does not fit in 16 bits, and cutting it down would give 4464. The default port must be
  // used instead.
  EXPECT_EQ(Stat_Report_Handler::server_of(bad_port.app()).port, 18995);
}
