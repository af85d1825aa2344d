/*
 * Checks how ReportSvrThread splits the loaded files into packets, when it sends them and how it
 * finds its server. A fixed file source numbers the files through their CIDs, so the reports a
 * loopback peer decodes show order, gaps and repeats. The packet tests call send_seed_list
 * directly and read the result once it returns; the timing and lookup tests start the thread and
 * wait for the peer. In those, set_running(true) comes before start(), and terminate() or
 * delete_instance() ends the thread while its file source and server still exist.
 */
#include "tessera/hub/report_svr_thread.h"
#include "tests/support/blocking_lookup.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wait_for.h"
#include "tests/tessera/report_rc/report_server_peer.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace std::chrono_literals;

// The catalogue's part: n loaded files whose CID holds their index.
class Fixed_Files : public Report_File_Source {
 public:
  explicit Fixed_Files(std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) {
      Report_Resource r;
      // The index goes in as raw host-order bytes. index_of reads it back the same way, so the
      // machine's byte order does not matter.
      std::memcpy(r.cid, &i, sizeof i);
      std::memset(r.gcid, 0x47, sizeof r.gcid);
      // The size depends on the index as well, so a size paired with the wrong CID shows up in the
      // packet test.
      r.file_size = 1000 + i;
      files_.push_back(r);
    }
  }
  std::vector<Report_Resource> get_loaded_files() override { return files_; }

 private:
  std::vector<Report_Resource> files_;
};

std::size_t index_of(const Received_Resource& r) {
  std::size_t i = 0;
  std::memcpy(&i, r.cid.data(), sizeof i);
  return i;
}

Report_Server_Address loopback() { return Report_Server_Address("127.0.0.1", ""); }

}  // namespace

TEST(ReportSvrThread, EachLoadedFileOnceInPacketsOfAThousand) {
  struct Case {
    std::size_t files;
    std::vector<std::size_t> packets;
  } cases[] = {
      {2500, {1000, 1000, 500}}, {2000, {1000, 1000}}, {1000, {1000}}, {1001, {1000, 1}}, {1, {1}}, {0, {}},
  };
  for (const auto& c : cases) {
    Report_Server_Peer server([](std::size_t) { return wire::report_answer(0); });
    Fixed_Files files(c.files);
    // The thread is never started here: send_seed_list runs on the test's own thread, so the
    // reports are complete when it returns and no waiting is needed.
    ReportSvrThread sender(10800, loopback(), server.port(), files, 2);
    sender.send_seed_list("127.0.0.1");

    const auto reports = server.reports();
    ASSERT_EQ(reports.size(), c.packets.size()) << c.files;
    // Runs on across packet borders. With 1001 files the first packet must hold indices 0 to 999
    // and the second just 1000, so a file dropped or repeated at the border fails.
    std::size_t next = 0;
    for (std::size_t p = 0; p < reports.size(); ++p) {
      ASSERT_TRUE(reports[p].well_formed);
      ASSERT_EQ(reports[p].resources.size(), c.packets[p]) << c.files;
      for (const Received_Resource& r : reports[p].resources) {
        ASSERT_EQ(index_of(r), next) << c.files;
        EXPECT_EQ(r.size, 1000 + next);
        ++next;
      }
    }
    // Confirms the total as well; for zero files neither loop runs, and no packet at all may have
    // been sent.
    EXPECT_EQ(next, c.files);
  }
}

TEST(ReportSvrThread, NoPacketIsSentTwiceWhateverTheAnswer) {
  const std::optional<std::string> answers[] = {
      wire::report_answer(0), wire::report_answer(0, 7), wire::report_answer(0, 6, 101),
      wire::report_answer(9), wire::report_answer(0).substr(0, 5), std::nullopt,
  };
  // Reports past the scripted answers are accepted, so a resend would show up as an extra report
  // in the count instead of indexing beyond the array.
  Report_Server_Peer server([&](std::size_t n) { return n < std::size(answers) ? answers[n] : wire::report_answer(0); });
  Fixed_Files files(5500);
  ReportSvrThread sender(10800, loopback(), server.port(), files, 1);
  sender.send_seed_list("127.0.0.1");

  const auto reports = server.reports();
  // 5500 files make five full packets and one of 500, one for each scripted answer. Resending
  // after any of the bad answers would give a seventh report.
  ASSERT_EQ(reports.size(), 6u);
  EXPECT_EQ(reports.back().resources.size(), 500u);
  // The last packet starts at file 5000, so the refused, malformed and silent answers before it
  // neither shifted nor skipped any files.
  EXPECT_EQ(index_of(reports.back().resources.front()), 5000u);
}

TEST(ReportSvrThread, UnreachableServerCostsOneFailedConnectionPerPacket) {
  kxtest::Captured_Log log("ReportSvrThread");
  Fixed_Files files(2500);
  ReportSvrThread sender(10800, loopback(), kxtest::closed_port(), files, 1);
  sender.send_seed_list("127.0.0.1");
  std::size_t failed = 0;
  // Each matching line adds 1. 2500 files make three packets, so three matches show that the
  // sender goes on to the next packet after a failed connection.
  for (const auto& line : log.lines()) failed += line.text == "remote maybe not connect..";
  EXPECT_EQ(failed, 3u);
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "send seedlist, partation into 3 packets."));
}

TEST(ReportSvrThread, ReportsAtOnceThenAtItsInterval) {
  Report_Server_Peer server([](std::size_t) { return wire::report_answer(0); });
  Fixed_Files files(3);
  {
    // With an interval of an hour, only a first round that does not wait can arrive.
    ReportSvrThread thread(3600, loopback(), server.port(), files, 2);
    thread.set_running(true);
    ASSERT_TRUE(thread.start());
    ASSERT_TRUE(server.wait_for(1));
    EXPECT_TRUE(thread.terminate());
  }
  ReportSvrThread thread(1, loopback(), server.port(), files, 2);
  thread.set_running(true);
  ASSERT_TRUE(thread.start());
  // The peer counts across both threads: report 0 came from the hourly thread, report 1 is this
  // thread's immediate round, and reports 2 and 3 come from its one-second interval.
  ASSERT_TRUE(server.wait_for(4));
  EXPECT_TRUE(thread.terminate());

  const auto reports = server.reports();
  for (std::size_t i = 2; i < 4; ++i) {
    // Starting at 2 leaves out the gap between the two threads. The bound is below the one-second
    // interval to allow for timing jitter, and there is no upper bound because a busy machine can
    // only stretch the gap.
    EXPECT_GE(reports[i].arrival - reports[i - 1].arrival, 800ms);
    EXPECT_EQ(reports[i].resources.size(), 3u);
  }
}

TEST(ReportSvrThread, ProcessWideInstance) {
  Report_Server_Peer server([](std::size_t) { return wire::report_answer(0); });
  Fixed_Files files(1);
  ReportSvrThread* thread = ReportSvrThread::instance(10800, loopback(), server.port(), files);
  // A later call returns the existing object whatever its arguments. The report that reaches the
  // peer below shows that the first call's address and port are still in use.
  EXPECT_EQ(ReportSvrThread::instance(5, Report_Server_Address("10.0.0.1", ""), 1, files), thread);
  thread->set_running(true);
  ASSERT_TRUE(thread->start());
  EXPECT_TRUE(server.wait_for(1));
  // The instance belongs to the process, not to this scope, so it is deleted while the local file
  // source and server are still alive.
  EXPECT_TRUE(ReportSvrThread::delete_instance());
}

// The report server's name is looked up on the report thread, never on the service thread: a
// name server that does not answer holds the first round, not the thread's stop, and the round
// goes out to the address once the name is found.
TEST(ReportSvrThread, ARoundWaitsForTheServersNameAndAStopDoesNot) {
  Report_Server_Peer server([](std::size_t) { return wire::report_answer(0); });
  Fixed_Files files(3);
  kxtest::Blocking_Lookup hanging("127.0.0.1");
  names::Host_Lookups lookups(hanging.lookup());
  {
    ReportSvrThread thread(3600, Report_Server_Address("report.example", "", lookups), server.port(), files, 2);
    thread.set_running(true);
    ASSERT_TRUE(thread.start());
    // Stopping before the lookup had begun would prove nothing, so the test first waits until the
    // thread is held in it.
    ASSERT_TRUE(hanging.wait_started(1));
    const auto asked = std::chrono::steady_clock::now();
    EXPECT_TRUE(thread.terminate());
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 5s);
  }
  // The name was never resolved in the block above, so the stopped thread cannot have had an
  // address to send to.
  EXPECT_TRUE(server.reports().empty());
  // Uses the same Host_Lookups while the first lookup is still unanswered; opening it afterwards
  // lets this thread's first round go out.
  ReportSvrThread thread(3600, Report_Server_Address("report.example", "", lookups), server.port(), files, 2);
  thread.set_running(true);
  ASSERT_TRUE(thread.start());
  hanging.open();
  ASSERT_TRUE(server.wait_for(1));
  EXPECT_TRUE(thread.terminate());
  EXPECT_EQ(hanging.started(), 1);  // the second thread shared the first one's lookup
}

// A name that does not resolve: the fallback address when one is set, else nothing is sent.
TEST(ReportSvrThread, UnresolvedNameUsesTheFallbackOrSendsNothing) {
  kxtest::Blocking_Lookup failing;
  // Opened before anything asks, so each lookup fails at once instead of hanging.
  failing.open();
  names::Host_Lookups lookups(failing.lookup());
  for (const std::string fallback : {"127.0.0.1", ""}) {
    SCOPED_TRACE(fallback);
    kxtest::Captured_Log log("seedhost");
    Report_Server_Peer server([](std::size_t) { return wire::report_answer(0); });
    Fixed_Files files(3);
    const Report_Server_Address address("report.example", fallback, lookups);
    EXPECT_EQ(address.wait([] { return false; }), fallback);
    ReportSvrThread thread(3600, address, server.port(), files, 2);
    thread.set_running(true);
    ASSERT_TRUE(thread.start());
    if (!fallback.empty()) {
      EXPECT_TRUE(server.wait_for(1));
      EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "report server report.example does not resolve; using 127.0.0.1"));
    } else {
      // No report will come to wait for, so the second captured log line serves as the sign of
      // progress before the peer is checked for silence.
      EXPECT_TRUE(kxtest::wait_for([&] { return log.lines().size() >= 2; }, 30s));
      EXPECT_TRUE(server.reports().empty());
    }
    EXPECT_TRUE(thread.terminate());
  }
}
