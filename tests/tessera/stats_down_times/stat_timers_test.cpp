/*
 * Checks two periodic tasks: one asks the catalogue to query download counts, the other watches
 * the CIDDownTimesHandler thread and has the catalogue write session statistics to a dated file.
 * The first two tests call handle_time_out themselves with a clock of their own, so they need no
 * running loop and no real interval. The last one lets real timers fire on a Loop_Thread. The
 * catalogue is a fake that counts the calls and keeps the latest flags.
 */
#include "platform/proactor/proactor.h"
#include "tessera/hub/dump_p2p_stat_handler.h"
#include "tessera/hub/query_down_times_timer.h"
#include "tests/support/captured_log.h"
#include "tests/tessera/stats_down_times/down_times_fixture.h"
#include "tests/tessera/stats_support/loop_thread.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace {

using down_times_test::Fake_Catalogue;
using down_times_test::read_file;
using down_times_test::wait_for;
using stats_test::Test_App;

}  // namespace

TEST(Stat_Timers, WatchdogRestartsAnEndedThreadOnlyAfterLongSilence) {
  Test_App t({{"seedhost.cid.downtimes.action.queue.empty.waitms", "20"}});
  CIDDownTimesHandler down_times(t.app());
  Fake_Catalogue catalogue;
  proactor::Proactor loop;
  DumpP2PStatHandler dump(t.app(), &catalogue, down_times, &loop);
  std::time_t now = 0;
  dump.set_clock([&] { return now; });
  kxtest::Captured_Log log("DumpP2PStatHandler");
  auto tick = [&] { dump.handle_time_out(ACE_Time_Value::zero, nullptr); };

  tick();
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "StatHub handler is running now.")) << "never polled: nothing to judge";

  ASSERT_TRUE(down_times.start());
  // A poll must have happened first: while last_active_time() is 0 the watchdog has nothing to
  // judge, and the ticks below would prove nothing.
  ASSERT_TRUE(wait_for([&] { return down_times.last_active_time() > 0; }));
  const auto last = static_cast<std::time_t>(down_times.last_active_time());
  // The threshold is five times the pop wait setting, counted in seconds: 100 s here.
  now = last + 100;
  tick();
  EXPECT_FALSE(log.has(log4cplus::WARN_LOG_LEVEL, "!! StatHub handler is not running now"));

  // Only the watchdog's clock jumps; the thread goes on polling in real time. The apparent silence
  // is far past the 100 s threshold, so a restart is tried, and refused because the thread exists.
  now = last + 100000;
  tick();
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "try to restart it now."));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "it is not started a second time")) << "the thread still runs";

  // Ending the thread leaves its old activity time in place, so the next tick sees the same long
  // silence, now with no thread in the way.
  ASSERT_TRUE(down_times.terminate());
  ASSERT_FALSE(down_times.is_started());
  tick();
  EXPECT_TRUE(down_times.is_started()) << "an ended thread is started again";
  EXPECT_TRUE(down_times.terminate());
}

TEST(Stat_Timers, SessionStatisticsAreAppendedToTheDailyFileWhenEnabled) {
  const auto dir = stats_test::temp_folder("session-stat");
  const std::string prefix = (dir / "session_").string();
  struct Case {
    std::map<std::string, std::string> settings;
    int writes;
    bool all, block_scores;
    const char* warning;
  };
  // Each case ticks twice, so writes is 2 or 0. The second case shows the default flags, all false
  // and block_scores true; the third reverses both.
  const std::vector<Case> cases = {
      {{{"seedhost.seedfile.session.stat.file", prefix}}, 0, false, false, nullptr},
      {{{"seedhost.seedfile.session.stat.enabled", "1"}, {"seedhost.seedfile.session.stat.file", prefix}}, 2, false, true, nullptr},
      {{{"seedhost.seedfile.session.stat.enabled", "1"},
        {"seedhost.seedfile.session.stat.file", prefix},
        {"seedhost.seedfile.session.stat.inactive", "1"},
        {"seedhost.seedfile.dump.block.score", "0"}},
       2, true, false, nullptr},
      {{{"seedhost.seedfile.session.stat.enabled", "1"}, {"seedhost.seedfile.session.stat.file", ""}}, 0, false, false,
       "seedfile session stat filename is empty!"},
      {{{"seedhost.seedfile.session.stat.enabled", "1"}, {"seedhost.seedfile.session.stat.file", prefix + "/no/such/"}},
       0, false, false, "failed to open file '"},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // The second and third cases write to the same file name, so without a fresh folder the third
    // would append to the second's lines.
    std::filesystem::remove_all(dir);
    std::filesystem::create_directories(dir);
    Test_App t(c.settings);
    CIDDownTimesHandler down_times(t.app());
    Fake_Catalogue catalogue;
    proactor::Proactor loop;
    DumpP2PStatHandler dump(t.app(), &catalogue, down_times, &loop);
    const std::time_t when = 1700000000;
    dump.set_clock([&] { return when; });
    kxtest::Captured_Log log("DumpP2PStatHandler");
    dump.handle_time_out(ACE_Time_Value::zero, nullptr);
    dump.handle_time_out(ACE_Time_Value::zero, nullptr);
    EXPECT_EQ(catalogue.writes, c.writes) << "case " << i;
    EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "dump p2p stat now.")) << "case " << i;
    if (c.writes > 0) {
      EXPECT_EQ(catalogue.last_all, c.all) << "case " << i;
      EXPECT_EQ(catalogue.last_block_scores, c.block_scores) << "case " << i;
      // Two entries show that the second tick appended. The fake writes one newline; the blank
      // line after each entry is added by the handler.
      EXPECT_EQ(read_file(prefix + down_times_test::date_of(when)), "session-line\n\nsession-line\n\n") << "case " << i;
    }
    if (c.warning) {
      EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, c.warning)) << "case " << i;
    }
  }
  std::filesystem::remove_all(dir);
}

TEST(Stat_Timers, TimersRepeatAtTheirConfiguredInterval) {
  Test_App t({{"seedhost.cid.downtimes.query.interval.seconds", "1"}, {"seedhost.p2pstat.dump.interval.seconds", "0"}});
  Fake_Catalogue catalogue;
  CIDDownTimesHandler down_times(t.app());
  stats_test::Loop_Thread loop;
  kxtest::Captured_Log dump_log("DumpP2PStatHandler");
  std::unique_ptr<QueryDownTimesTimer> query;
  std::unique_ptr<DumpP2PStatHandler> dump;
  // The timers are created and destroyed through loop.call, which must have finished its work on
  // return, since query is used right below.
  ASSERT_TRUE(loop.call([&] {
    query = std::make_unique<QueryDownTimesTimer>(t.app(), &catalogue, &loop.proactor());
    dump = std::make_unique<DumpP2PStatHandler>(t.app(), &catalogue, down_times, &loop.proactor());
  }));
  EXPECT_GE(query->timer_id(), 0);
  EXPECT_TRUE(dump_log.has(log4cplus::WARN_LOG_LEVEL, "seedhost.p2pstat.dump.interval.seconds=0 is below 1 s, using 30"));
  // Two queries, because one would not show that the timer repeats.
  EXPECT_TRUE(wait_for([&] { return catalogue.queries >= 2; }));
  ASSERT_TRUE(loop.call([&] {
    query.reset();
    dump.reset();
  }));
  // The wait above took at least about a second. An interval of 0 s taken literally would have
  // fired by now, while the 30 s fallback is not yet due.
  EXPECT_FALSE(dump_log.has(log4cplus::INFO_LOG_LEVEL, "dump p2p stat now.")) << "a 0 s interval must not spin";
}
