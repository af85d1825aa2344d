// The session statistics proxy on a real file: one row per record, in order, stamped with the
// local time of day.
#include "conveyor/statistics/session_stat_database_proxy.h"

#include "stat_files.h"
#include "tests/support/run_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>

using conveyor::Session_Stat;
using conveyor::Session_Stat_Database_Proxy;

namespace {

struct Session_Proxy : ::testing::Test {
  // Rows of the table, once it holds at least count of them.
  stattest::Rows rows_when(std::size_t count) {
    std::optional<stattest::Rows> rows;
    const bool reached = kxtest::run_loop_until(loop, [&] {
      rows = stattest::query(file, "select * from session_stat order by rowid;");
      return rows && rows->size() >= count;
    });
    EXPECT_TRUE(reached) << "rows: " << (rows ? rows->size() : 0);
    return rows.value_or(stattest::Rows{});
  }
  static Session_Stat stat(std::uint32_t n) {
    Session_Stat s;
    s.recv_bytes = n;
    s.error_code = 4000000000u + n;
    s.close_reason = 3;
    return s;
  }

  stattest::Time_Zone zone{"CST-8"};
  kxtest::Temp_Dir dir{"conveyor-stat"};
  // The folder does not exist yet: the proxy makes it.
  std::string file = (dir.path() / "stat" / "session_stat").string();
  proactor::Proactor loop;
  std::time_t now = stattest::local_time(2024, 1, 5, 0, 5, 10);
  Session_Stat_Database_Proxy proxy{file, [this] { return now; }, &loop};
};

}  // namespace

TEST_F(Session_Proxy, BuiltWithoutRecordsLeavesAnEmptyTableInANewFolder) {
  EXPECT_TRUE(rows_when(0).empty());
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() / "stat"));
}

TEST_F(Session_Proxy, RowsHoldTheTimeOfDayAndTheFourteenFieldsInOrder) {
  ASSERT_EQ(proxy.add_stat(stat(1)), 0);
  now += 1;
  ASSERT_EQ(proxy.add_stat(stat(2)), 0);
  const stattest::Rows rows = rows_when(2);
  ASSERT_EQ(rows.size(), 2u);
  const std::vector<std::string> first = {"000510", "1", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "0", "3",
                                          "4000000001"};
  EXPECT_EQ(rows[0], first);
  EXPECT_EQ(rows[1][0], "000511");
  EXPECT_EQ(rows[1][1], "2");
}

TEST_F(Session_Proxy, ABurstDuringASlowInsertIsWrittenWholeAndInOrder) {
  rows_when(0);
  // Another connection holds the file, so the first insert waits in its retries while the
  // sessions of a busy server keep closing.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(file.c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
  constexpr std::uint32_t burst = 300;
  for (std::uint32_t n = 1; n <= burst; ++n) ASSERT_EQ(proxy.add_stat(stat(n)), 0);
  EXPECT_GE(proxy.queued(), burst - 1);
  sqlite3_exec(other, "commit;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  const stattest::Rows rows = rows_when(burst);
  ASSERT_EQ(rows.size(), burst);
  for (std::uint32_t n = 1; n <= burst; ++n) EXPECT_EQ(rows[n - 1][1], std::to_string(n));
}

TEST(Session_Stat_Proxy, WithoutADatabaseRecordsAreRefused) {
  kxtest::Temp_Dir dir{"conveyor-stat"};
  proactor::Proactor loop;
  // A regular file where the folder should be: nothing can be opened below it.
  ASSERT_TRUE(stattest::exec(dir.file("stat"), "create table x( a );"));
  Session_Stat_Database_Proxy proxy{dir.file("stat") + "/session_stat", {}, &loop};
  EXPECT_EQ(proxy.add_stat(Session_Stat{}), -1);
}
