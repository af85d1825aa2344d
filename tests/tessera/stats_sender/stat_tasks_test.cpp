/*
 * Runs the ping task and the CID-list task on an event loop and checks that both report as soon as
 * they are started. The tasks are not handed a sender: they use the process-wide one, which
 * therefore has to be created before they start and destroyed after they are gone.
 */
#include "tessera/hub/quma_ping_task.h"
#include "tessera/hub/quma_report_cid_list_task.h"
#include "tessera/hub/stat_report_handler.h"
#include "tests/peers/stats/statistics_collector.h"
#include "tests/tessera/stats_support/loop_thread.h"
#include "tests/tessera/stats_support/test_app.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using stats_test::Loop_Thread;
using stats_test::Test_App;

// The fill bytes wrap at 256, so ids are distinct for up to 256 files.
std::vector<Cid_List_Entry> published(std::size_t n) {
  std::vector<Cid_List_Entry> files(n);
  for (std::size_t i = 0; i < n; ++i) {
    files[i].cid.fill(static_cast<std::uint8_t>(i));
    files[i].gcid.fill(static_cast<std::uint8_t>(i + 1));
    files[i].filesize = i + 1;
  }
  return files;
}

}  // namespace

// The tasks report through the process-wide sender, as the service wires them.
TEST(Stat_Tasks, BothTasksReportOnceWhenStartedAndThenAtTheirIntervals) {
  test_peers::Statistics_Collector collector;
  Test_App t({{"seedhost.stat.server.ip", "127.0.0.1"}, {"seedhost.stat.server.port", std::to_string(collector.port())}});
  Loop_Thread loop;
  std::unique_ptr<QUMA_Ping_Task> ping;
  std::unique_ptr<QUMA_Report_Cid_List_Task> report;
  ASSERT_TRUE(loop.call([&] {
    Stat_Report_Handler::create_instance(t.app(), &loop.proactor());
    ping = std::make_unique<QUMA_Ping_Task>(&loop.proactor());
    report = std::make_unique<QUMA_Report_Cid_List_Task>([] { return published(250); }, &loop.proactor());
    ping->start();
    report->start();
  }));
  EXPECT_EQ(ping->interval(), ACE_Time_Value(300));
  EXPECT_EQ(report->interval(), ACE_Time_Value(3600));
  ASSERT_TRUE(collector.wait_for_messages(4));
  // The ping task is started first, so its message leads. The 250 files follow as 100 + 100 + 50,
  // which puts the 50 in messages[3].
  const auto messages = collector.messages();
  EXPECT_EQ(messages[0].cmd, 101);
  for (std::size_t i = 1; i < 4; ++i) EXPECT_EQ(messages[i].cmd, 100);
  EXPECT_EQ(*messages[3].int_param("cid_num"), 50u);
  // Stopping and freeing happen on the loop thread, where the tasks run, so no task can be in the
  // middle of a report.
  ASSERT_TRUE(loop.call([&] {
    ping->stop();
    report->stop();
    ping.reset();
    report.reset();
    Stat_Report_Handler::destroy_instance();
  }));
}
