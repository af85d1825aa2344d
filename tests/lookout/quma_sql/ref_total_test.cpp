/*
 * Drives the daily play totals from end to end. Plays are written by direct SQL into one table per
 * day, invokeDBStatRef sums the finished days into ref_total, and the result is read back either
 * by SQL or through queryDBStatRef. The current time is passed in, but which day it falls on
 * depends on the time zone in force, so a test has to set its zone before it works out a time.
 */
#include "lookout/sqlite/quma_sql.h"

#include "lookout/core/console_utility.h"
#include "tests/lookout/quma_sql/quma_sql_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/time_zone.h"

#include <ctime>

namespace {

// mktime reads the parts in the zone set at the moment of the call. Years count from 1900 and
// months from 0; tm_isdst of -1 leaves it to the zone's rules whether summer time applies.
std::time_t local_time(int year, int month, int day, int hour) {
  std::tm parts{};
  parts.tm_year = year - 1900;
  parts.tm_mon = month - 1;
  parts.tm_mday = day;
  parts.tm_hour = hour;
  parts.tm_isdst = -1;
  return std::mktime(&parts);
}

// Counts lines, not occurrences: each comparison adds 0 or 1.
std::size_t count_lines(const kxtest::Captured_Log& log, const std::string& text) {
  std::size_t n = 0;
  for (const auto& line : log.lines()) n += line.text.find(text) != std::string::npos;
  return n;
}

class RefTotalTest : public kxtest::Quma_Sql_Fixture {
 protected:
  // A daily table as the publish service makes it, with one row per play.
  void day_table(const std::string& day, const std::vector<std::pair<std::string, int>>& plays) {
    std::string sql = "create table stat_" + day + " ( domain, cid );";
    for (const auto& [domain, cid] : plays) {
      // The cid is a blob written in hex, which needs an even number of digits; adding 1000 gives
      // four of them, so cid 1 becomes x'1001'.
      sql += "insert into stat_" + day + " values ('" + domain + "', x'" + std::to_string(1000 + cid) + "');";
    }
    exec(stat_ref(), sql);
  }
  std::vector<std::string> totals() {
    return rows(stat_ref(), "select date, domain, cid_count, play_count from ref_total order by date, domain;");
  }

  // Declared before now_, whose value is worked out in this zone.
  kxtest::Time_Zone zone_{"UTC"};
  const std::time_t now_ = local_time(2026, 12, 17, 12);
};

TEST_F(RefTotalTest, SumsEachFinishedDayOnce) {
  day_table("20261216", {{"a.com", 1}, {"a.com", 1}, {"a.com", 2}, {"b.com", 1}});
  day_table("20261215", {{"a.com", 3}});
  day_table("20261214", {{"c.com", 4}});
  day_table("20261217", {{"today.com", 1}});
  {
    kxtest::Captured_Log log("StatQuery");
    invokeDBStatRef(base_, now_, date_string);
    // Four missing tables and three summed ones make seven days looked at, the 10th to the 16th.
    // Today's table is there too but is not read.
    EXPECT_EQ(count_lines(log, "no such table"), 4u);
    // Logged once per day and not per row: the three days give four rows.
    EXPECT_EQ(count_lines(log, "insert value success"), 3u);
  }
  const std::vector<std::string> expected = {"20261214|c.com|1|1", "20261215|a.com|1|1", "20261216|a.com|2|3",
                                             "20261216|b.com|1|1"};
  EXPECT_EQ(totals(), expected);

  kxtest::Captured_Log again("StatQuery");
  invokeDBStatRef(base_, now_, date_string);
  // A day that already has totals is not summed again, so a second run cannot double the counts.
  EXPECT_EQ(count_lines(again, "record already exist"), 3u);
  EXPECT_EQ(count_lines(again, "no such table"), 4u);
  EXPECT_EQ(totals(), expected);
}

TEST_F(RefTotalTest, EmptyDayIsTriedAgain) {
  day_table("20261216", {});
  invokeDBStatRef(base_, now_, date_string);
  EXPECT_TRUE(totals().empty());
  // The empty day left no row in ref_total, and only such a row marks a day as done, so plays that
  // arrive later are still summed.
  exec(stat_ref(), "insert into stat_20261216 values ('late.com', x'01');");
  invokeDBStatRef(base_, now_, date_string);
  EXPECT_EQ(totals(), std::vector<std::string>{"20261216|late.com|1|1"});
}

TEST_F(RefTotalTest, TodayOfTheLocalZoneIsLeftAlone) {
  // 22:00 in New York is 03:00 of the next day in UTC: a UTC day would take the table that the
  // publish service is still writing.
  kxtest::Time_Zone new_york("America/New_York");
  day_table("20261217", {{"today.com", 1}});
  day_table("20261216", {{"yesterday.com", 1}});
  // local_time is called with New York in force, so 22 is the hour there; now_ was made under UTC
  // and would not do.
  invokeDBStatRef(base_, local_time(2026, 12, 17, 22), date_string);
  EXPECT_EQ(totals(), std::vector<std::string>{"20261216|yesterday.com|1|1"});
}

TEST_F(RefTotalTest, DaylightSavingDaysAreNeitherSkippedNorToday) {
  // 2026-11-01 has 25 hours in New York, 2026-03-08 has 23.
  kxtest::Time_Zone new_york("America/New_York");
  day_table("20261101", {{"long.com", 1}});
  // On this 25-hour day 23:00 is 24 hours after midnight. Going back by 24 hours would land on the
  // same date and sum today's table.
  invokeDBStatRef(base_, local_time(2026, 11, 1, 23), date_string);
  EXPECT_TRUE(totals().empty());
  day_table("20260308", {{"short.com", 1}});
  // The opposite case: 24 hours before this midnight is 23:00 on March 7, so a fixed step would
  // skip March 8 altogether.
  invokeDBStatRef(base_, local_time(2026, 3, 9, 0), date_string);
  EXPECT_EQ(totals(), std::vector<std::string>{"20260308|short.com|1|1"});
}

TEST_F(RefTotalTest, RangeQuery) {
  std::vector<std::pair<std::string, int>> first, second;
  for (int i = 0; i < 10; ++i) first.push_back({"x.com", i % 5});
  for (int i = 0; i < 20; ++i) second.push_back({"x.com", i % 3});
  day_table("20261215", first);
  day_table("20261216", second);
  invokeDBStatRef(base_, now_, date_string);

  std::map<std::string, RefTotalRow> out;
  ASSERT_EQ(queryDBStatRef(base_, "20261215", "20261216", out), 0);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(out["1"].domain, "x.com");
  // The days have 5 and 3 different movies, and the range gives 5, not their sum of 8. Plays are
  // added up: 10 + 20 = 30.
  EXPECT_EQ(out["1"].movie_count, "5");
  EXPECT_EQ(out["1"].play_count, "30");

  ASSERT_EQ(queryDBStatRef(base_, "20261216", "20261216", out), 0);
  EXPECT_EQ(out["1"].movie_count, "3");

  kxtest::Captured_Log log("StatQuery");
  // A range that ends before it starts matches no row, which gives -3 and also clears the row left
  // from the query before.
  EXPECT_EQ(queryDBStatRef(base_, "20261216", "20261215", out), -3);
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "bad column"));
  EXPECT_TRUE(out.empty());
}

TEST_F(RefTotalTest, RowKeysAreNumberTexts) {
  std::vector<std::pair<std::string, int>> plays;
  // Adding 100 keeps the names equally long, so their text order is the order of the numbers and
  // row 10 is d110.com.
  for (int d = 1; d <= 12; ++d) plays.push_back({"d" + std::to_string(100 + d) + ".com", d});
  day_table("20261216", plays);
  invokeDBStatRef(base_, now_, date_string);
  std::map<std::string, RefTotalRow> out;
  ASSERT_EQ(queryDBStatRef(base_, "20261210", "20261216", out), 0);
  std::vector<std::string> keys;
  for (const auto& [key, row] : out) keys.push_back(key);
  // The map sorts its keys as text, which puts "10" before "2"; walking it does not give the rows
  // in the order of their numbers.
  EXPECT_EQ(keys, (std::vector<std::string>{"1", "10", "11", "12", "2", "3", "4", "5", "6", "7", "8", "9"}));
  EXPECT_EQ(out["10"].domain, "d110.com");
}

TEST_F(RefTotalTest, Failures) {
  // Starts with a row in it, so that the check below shows a failed open clearing the result.
  std::map<std::string, RefTotalRow> out{{"1", {}}};
  EXPECT_EQ(queryDBStatRef(base_ + "missing/", "20261201", "20261231", out), -1);
  EXPECT_TRUE(out.empty());
  // No ref_total yet: the query fails rather than reading as an empty range.
  EXPECT_EQ(queryDBStatRef(base_, "20261201", "20261231", out), -2);
  // A range is bound text: a quote neither breaks nor widens the statement.
  invokeDBStatRef(base_, now_, date_string);
  // The run has made ref_total although there was no day to sum, so the answer is now -3 for no
  // rows and no longer -2.
  EXPECT_EQ(queryDBStatRef(base_, "0' or '1'='1", "0", out), -3);
}

}  // namespace
