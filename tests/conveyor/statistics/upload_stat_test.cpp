// The upload statistics proxy on real day files: records go in strictly in order, each into
// the file of the newest record's day, and nothing is lost while a file or a table is broken.
#include "conveyor/statistics/upload_stat_database_proxy.h"
#include "conveyor/statistics/stat_statements.h"

#include "stat_files.h"
#include "tests/support/captured_log.h"
#include "tests/support/run_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>

#include <filesystem>

using conveyor::File_System_Stat;
using conveyor::Upload_Stat;
using conveyor::Upload_Stat_Database_Proxy;

namespace {

// Members are built in declaration order: the zone is set before the two midnight constants are
// computed, and the loop exists before the proxy that receives its address. The proxy reads now
// through the lambda, so assigning it moves the proxy's clock.
struct Upload_Proxy : ::testing::Test {
  std::string day_file(const char* date) const { return base + "_" + date; }
  // The (time, recv_bytes) of the rows of a day's file once it holds count of them.
  stattest::Rows rows_when(const std::string& file, std::size_t count) {
    std::optional<stattest::Rows> rows;
    // A file or table that is not there yet gives no rows and counts as not reached, so the loop
    // goes on running while the proxy creates and fills it.
    const bool reached = kxtest::run_loop_until(loop, [&] {
      rows = stattest::query(file, "select time, recv_bytes from upload_stat order by rowid;");
      return rows && rows->size() >= count;
    });
    EXPECT_TRUE(reached) << file << " rows: " << (rows ? rows->size() : 0);
    return rows.value_or(stattest::Rows{});
  }
  // Moves the clock to at first, so the record's stamp and its day come from that time.
  int add(std::uint32_t n, std::time_t at) {
    now = at;
    Upload_Stat area;
    area.recv_bytes = n;
    // 5 shifted left by 32 is 21474836480; a column cut to 32 bits would read back as 0.
    area.send_bytes = 5ull << 32;
    File_System_Stat counters;
    counters.discard_blocks = 7;
    return proxy.add_stat(area, counters);
  }
  // Runs the loop until the proxy's worker has reported a failing statement.
  void until_a_statement_fails(const kxtest::Captured_Log& log) {
    // The log has to be captured before the record is added, or the warning could pass unseen.
    ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return log.has(log4cplus::WARN_LOG_LEVEL, "sql error."); }));
  }

  stattest::Time_Zone zone{"CST-8"};
  kxtest::Temp_Dir dir{"conveyor-upload"};
  std::string base = (dir.path() / "stat" / "upload_stat").string();
  proactor::Proactor loop;
  std::time_t now = 0;
  Upload_Stat_Database_Proxy proxy{base, [this] { return now; }, &loop};
  // The two times are twenty seconds apart but on different local days, so they select different
  // files.
  const std::time_t before_midnight = stattest::local_time(2009, 12, 9, 23, 59, 50);
  const std::time_t after_midnight = stattest::local_time(2009, 12, 10, 0, 0, 10);
};

}  // namespace

TEST_F(Upload_Proxy, ARowHoldsTheTimeAndAllThirtyFourCounters) {
  ASSERT_EQ(add(1, stattest::local_time(2009, 12, 9, 0, 5, 10)), 0);
  rows_when(day_file("20091209"), 1);
  auto row = stattest::query(day_file("20091209"), "select * from upload_stat;");
  ASSERT_TRUE(row && row->size() == 1);
  // One time column and 34 counters make 35; index 34 is the last and holds discard_blocks.
  ASSERT_EQ((*row)[0].size(), 35u);
  EXPECT_EQ((*row)[0][0], "000510");
  EXPECT_EQ((*row)[0][1], "1");
  EXPECT_EQ((*row)[0][2], "21474836480");
  EXPECT_EQ((*row)[0][34], "7");
}

TEST_F(Upload_Proxy, EachDayHasItsOwnFile) {
  ASSERT_EQ(add(1, before_midnight), 0);
  // The first row must be in its file before the clock passes midnight, since a record still
  // queued then moves to the new day's file.
  rows_when(day_file("20091209"), 1);
  ASSERT_EQ(add(2, after_midnight), 0);
  EXPECT_EQ(rows_when(day_file("20091210"), 1), (stattest::Rows{{"000010", "2"}}));
  EXPECT_EQ(rows_when(day_file("20091209"), 1), (stattest::Rows{{"235950", "1"}}));
  // The same day of the year a year later is another file.
  ASSERT_EQ(add(3, stattest::local_time(2010, 12, 10, 0, 0, 10)), 0);
  EXPECT_EQ(rows_when(day_file("20101210"), 1), (stattest::Rows{{"000010", "3"}}));
}

TEST_F(Upload_Proxy, ARecordStuckAtMidnightGoesIntoTheNewDaysFileBeforeItsRecords) {
  // The old day's table cannot take the row.
  std::filesystem::create_directories(dir.path() / "stat");
  // The table has a single column, so an insert with all the values fails in it every time.
  ASSERT_TRUE(stattest::exec(day_file("20091209"), "create table upload_stat( time );"));
  kxtest::Captured_Log log("Database");
  ASSERT_EQ(add(1, before_midnight), 0);
  until_a_statement_fails(log);
  ASSERT_EQ(add(2, after_midnight), 0);
  // The stuck record keeps its own stamp, 235950, although it lands in the file of 10 December,
  // ahead of the newer one.
  EXPECT_EQ(rows_when(day_file("20091210"), 2), (stattest::Rows{{"235950", "1"}, {"000010", "2"}}));
  EXPECT_TRUE(kxtest::run_loop_until(loop, [&] { return proxy.queued() == 0; }));
  EXPECT_EQ(stattest::query(day_file("20091209"), "select count(*) from upload_stat;"), stattest::Rows{{"0"}});
}

TEST_F(Upload_Proxy, AFailingInsertHoldsLaterRowsUntilItGoesIn) {
  const std::time_t t = stattest::local_time(2009, 12, 9, 10, 0, 0);
  ASSERT_EQ(add(1, t), 0);
  rows_when(day_file("20091209"), 1);
  // Dropping the table through another connection also removes row 1, so exactly two rows are
  // expected at the end.
  ASSERT_TRUE(stattest::exec(day_file("20091209"), "drop table upload_stat;"));
  kxtest::Captured_Log log("Database");
  ASSERT_EQ(add(2, t + 30), 0);
  ASSERT_EQ(add(3, t + 60), 0);
  until_a_statement_fails(log);
  // Once the table is back the held insert succeeds, and the record queued behind it follows in
  // order.
  ASSERT_TRUE(stattest::exec(day_file("20091209"), conveyor::upload_stat_create));
  EXPECT_EQ(rows_when(day_file("20091209"), 2), (stattest::Rows{{"100030", "2"}, {"100100", "3"}}));
}

TEST_F(Upload_Proxy, ADayFileThatCannotBeOpenedLosesNothing) {
  // A regular file where the folder should be.
  ASSERT_TRUE(stattest::exec((dir.path() / "stat").string(), "create table x( a );"));
  const std::time_t t = stattest::local_time(2009, 12, 9, 10, 0, 0);
  kxtest::Captured_Log log("Upload_Stat_Database_Proxy");
  // The result -1 tells that the file could not be opened, yet the record stays queued: the third
  // call, made after the obstacle is gone, brings all three rows.
  EXPECT_EQ(add(1, t), -1);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "db open failed. file=" + day_file("20091209")));
  EXPECT_EQ(add(2, t + 30), -1);
  std::filesystem::remove(dir.path() / "stat");
  ASSERT_EQ(add(3, t + 60), 0);
  EXPECT_EQ(rows_when(day_file("20091209"), 3),
            (stattest::Rows{{"100000", "1"}, {"100030", "2"}, {"100100", "3"}}));
}
