/*
 * Exercises the recorder that turns page addresses and content ids into rows of a SQLite table per
 * day. `add_stat_item` queues an item and returns at once, and a worker writes it later, so the
 * tests poll the file through a second connection, `Reader`, before they assert on rows. The
 * fixture supplies the path and a clock that a test can move to another day. Further tests cover
 * locks held by another connection, a full queue, a folder that appears late, the process-wide
 * instance and the configuration keys.
 */
#include "tessera/hub/website_refer_stat_manager.h"

#include "tessera/core/seed_host_app.h"
#include "tests/support/temp_dir.h"
#include "tests/tessera/config/install_tree.h"

#include <sqlite3.h>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Noon keeps the local date clear of midnight, and -1 in `tm_isdst` lets `mktime` work out
// daylight saving. 2024, 1, 15 becomes `tm_year` 124 and `tm_mon` 0, which leads to the table
// stat_20240115.
std::time_t local_noon(int year, int month, int day) {
  std::tm t{};
  t.tm_year = year - 1900;
  t.tm_mon = month - 1;
  t.tm_mday = day;
  t.tm_hour = 12;
  t.tm_isdst = -1;
  return std::mktime(&t);
}

// One repeated byte makes an id easy to find in SQL: `Cid(1)` is stored as the blob x'0101...01'.
struct Cid {
  std::uint8_t bytes[id_size];
  explicit Cid(std::uint8_t fill) { std::memset(bytes, fill, sizeof bytes); }
};

// The console's side: its own connection to the same file.
class Reader {
 public:
  explicit Reader(const std::string& path) {
    EXPECT_EQ(sqlite3_open(path.c_str(), &db_), SQLITE_OK);
    // A query that meets the worker's write lock retries for up to 5 s instead of failing at once,
    // which `number` would report as -1.
    sqlite3_busy_timeout(db_, 5000);
  }
  ~Reader() { sqlite3_close(db_); }

  // One integer; -1 when the statement fails (a missing table, for one).
  long long number(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    long long value = -1;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      value = sqlite3_column_int64(st, 0);
    }
    // Also reached when preparing failed; `st` is then null, which `sqlite3_finalize` accepts as a
    // no-op.
    sqlite3_finalize(st);
    return value;
  }
  // Gives an empty string for a failed statement, for no row and for a NULL value alike, so
  // callers can poll on `empty()`.
  std::string text(const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    std::string value;
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW) {
      auto* t = sqlite3_column_text(st, 0);
      if (t != nullptr) value = reinterpret_cast<const char*>(t);
    }
    sqlite3_finalize(st);
    return value;
  }
  // Per domain of a day's table: (distinct cids, rows), as the console totals them.
  std::map<std::string, std::pair<long long, long long>> totals(const std::string& table) {
    std::map<std::string, std::pair<long long, long long>> out;
    sqlite3_stmt* st = nullptr;
    // The table name is joined into the text because SQLite can bind values but not identifiers.
    const std::string sql = "select domain, count(distinct cid), count(*) from " + table + " group by domain";
    if (sqlite3_prepare_v2(db_, sql.c_str(), -1, &st, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(st) == SQLITE_ROW) {
      out[reinterpret_cast<const char*>(sqlite3_column_text(st, 0))] = {sqlite3_column_int64(st, 1),
                                                                         sqlite3_column_int64(st, 2)};
    }
    sqlite3_finalize(st);
    return out;
  }
  void exec(const std::string& sql) { EXPECT_EQ(sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sql; }

  // Waits until the table holds `rows` rows; false after 10 s.
  bool wait_rows(const std::string& table, long long rows) {
    for (int i = 0; i < 1000; ++i) {
      // The match is exact: a missing table counts as -1 and keeps the wait going, while a table
      // that already has too many rows runs into the time-out.
      if (number("select count(*) from " + table) == rows) return true;
      std::this_thread::sleep_for(10ms);
    }
    return false;
  }

 private:
  sqlite3* db_ = nullptr;
};

class ReferralStatsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    settings_.db_path = (dir_ / "stat_ref").string();
    now_ = local_noon(2024, 1, 15);
  }

  // The clock goes in before `init`, so no item is dated by the real time. It reads `now_` on
  // every call, which is how a test changes the day; `now_` is atomic because the test may change
  // it while another thread reads it.
  void start(Website_Refer_Stat_Manager_Imp& imp) {
    imp.set_clock([this] { return now_.load(); });
    imp.init(settings_);
  }

  kxtest::Temp_Dir temp_{"referral"};
  // Initialised from `temp_`, so it has to stay declared after it.
  const fs::path dir_ = temp_.path();
  Referral_Stat_Settings settings_;
  std::atomic<std::time_t> now_{0};
};

}  // namespace

TEST_F(ReferralStatsTest, RowsPerRequestInTheDaysTable) {
  Website_Refer_Stat_Manager_Imp imp;
  start(imp);
  const std::string long_host(5000, 'L');
  struct Case {
    std::string page;
    std::uint8_t cid;
    // An ignored address returns 0 as well, so the result does not tell whether a row will follow;
    // the row count of five out of seven cases does.
    int result;
  } cases[] = {
      {"http://WWW.Example.com/movies/page.html", 1, 0},
      {"http://www.example.com/movies/page.html", 1, 0},  // same page, same file: a second row
      {"http://www.example.com:8080/other", 2, 0},
      {"https://a'b.Example.org/x", 1, 0},  // stored unchanged, lower case
      {"http://" + long_host + "/x", 3, 0},
      {"no scheme at all", 4, 0},         // ignored: no host
      {"http://host-without-path", 4, 0},  // ignored: nothing ends the host
  };
  for (const auto& c : cases) EXPECT_EQ(imp.add_stat_item(c.page, Cid(c.cid).bytes), c.result) << c.page;

  Reader reader(settings_.db_path);
  ASSERT_TRUE(reader.wait_rows("stat_20240115", 5));
  const std::string cut_host(Website_Refer_Stat_Manager_Imp::max_domain_length, 'l');
  const std::map<std::string, std::pair<long long, long long>> expected = {
      {"www.example.com", {2, 3}}, {"a'b.example.org", {1, 1}}, {cut_host, {1, 1}}};
  EXPECT_EQ(reader.totals("stat_20240115"), expected);
  EXPECT_EQ(reader.number("select count(*) from stat_20240115 where typeof(cid) = 'blob' and length(cid) = 20"), 5);
  EXPECT_EQ(reader.number("select count(*) from stat_20240115 where cid = x'0101010101010101010101010101010101010101'"),
            3);
  EXPECT_EQ(imp.uninit(), 0);
}

TEST_F(ReferralStatsTest, NewDayGetsItsOwnTableAndRestartKeepsRecording) {
  {
    Website_Refer_Stat_Manager_Imp imp;
    start(imp);
    imp.add_stat_item("http://day.one/", Cid(1).bytes);
    Reader reader(settings_.db_path);
    // The first row must be in the file before the clock moves, or an item still in the queue
    // might be dated the 16th.
    ASSERT_TRUE(reader.wait_rows("stat_20240115", 1));
    now_ = local_noon(2024, 1, 16);
    imp.add_stat_item("http://day.two/", Cid(2).bytes);
    ASSERT_TRUE(reader.wait_rows("stat_20240116", 1));
    // SQLite keeps the text of the CREATE statement, so this comparison pins the column names,
    // their order and the spacing inside the brackets.
    EXPECT_EQ(reader.text("select sql from sqlite_master where name = 'stat_20240116'"),
              "CREATE TABLE stat_20240116( domain, cid )");
    EXPECT_EQ(reader.number("select count(*) from stat_20240115"), 1);
    EXPECT_EQ(imp.uninit(), 0);
  }
  // Same day after a restart: the table is there already and recording goes on in it.
  Website_Refer_Stat_Manager_Imp imp;
  start(imp);
  imp.add_stat_item("http://day.two/", Cid(3).bytes);
  Reader reader(settings_.db_path);
  // Two rows: the one left by the first manager and the new one, so the restart neither emptied
  // nor replaced the table.
  EXPECT_TRUE(reader.wait_rows("stat_20240116", 2));
  imp.uninit();
}

// The console reads the file while the service writes: the write waits for the read to end
// instead of losing the row.
TEST_F(ReferralStatsTest, RowIsKeptWhileTheConsoleReads) {
  Website_Refer_Stat_Manager_Imp imp;
  start(imp);
  Reader console(settings_.db_path);
  imp.add_stat_item("http://first.example/", Cid(1).bytes);
  ASSERT_TRUE(console.wait_rows("stat_20240115", 1));

  // A plain `begin` takes no lock yet; the select after it does, and the open transaction keeps
  // that lock until `commit`.
  console.exec("begin");
  ASSERT_EQ(console.number("select count(*) from stat_20240115"), 1);  // holds its read lock
  imp.add_stat_item("http://second.example/", Cid(2).bytes);
  // Gives the worker time to run into the lock; without the pause the commit could come before its
  // write.
  std::this_thread::sleep_for(300ms);
  console.exec("commit");
  EXPECT_TRUE(console.wait_rows("stat_20240115", 2));
  imp.uninit();
}

// The caller is the event loop: a full queue drops and counts at once, it never waits.
TEST_F(ReferralStatsTest, FullQueueDropsAtOnceAndCounts) {
  settings_.queue_capacity = 2;
  // Far longer than the loop below takes, so the worker does not give up on its blocked item and
  // free a place in the queue.
  settings_.busy_timeout_ms = 30000;
  Website_Refer_Stat_Manager_Imp imp;
  start(imp);
  Reader console(settings_.db_path);
  console.exec("begin exclusive");  // the worker blocks on its first item

  const int offered = 12;
  int refused = 0;
  const auto start_time = std::chrono::steady_clock::now();
  for (int i = 0; i < offered; ++i) {
    if (imp.add_stat_item("http://busy.example/", Cid(static_cast<std::uint8_t>(i)).bytes) != 0) ++refused;
  }
  const auto took = std::chrono::steady_clock::now() - start_time;
  EXPECT_LT(took, 2s);  // waiting 500 ms per dropped item would take at least 4.5 s
  // With 12 offered, at most 2 are queued and 1 is in the worker's hands, so at least 9 must be
  // refused.
  EXPECT_GE(refused, offered - 3);  // room for two, and one the worker may already hold
  EXPECT_EQ(imp.dropped_items(), static_cast<std::uint64_t>(refused));

  console.exec("commit");
  // What was not refused must reach the table once the lock is gone: accepted items are delayed,
  // not lost.
  EXPECT_TRUE(console.wait_rows("stat_20240115", offered - refused));
  imp.uninit();
  EXPECT_EQ(imp.add_stat_item("http://after.example/", Cid(1).bytes), -1);  // stopped
}

TEST_F(ReferralStatsTest, DatabaseThatCannotOpenIsRetriedByLaterItems) {
  // The folder `stat` does not exist yet, and SQLite creates a missing file but not a missing
  // folder.
  settings_.db_path = (dir_ / "stat" / "stat_ref").string();
  Website_Refer_Stat_Manager_Imp imp;
  start(imp);
  // Accepted although the database cannot be opened: 0 means queued, not stored. Whether this row
  // survives is left open, as the checks below count just the later one.
  EXPECT_EQ(imp.add_stat_item("http://early.example/", Cid(1).bytes), 0);
  std::this_thread::sleep_for(100ms);
  fs::create_directory(dir_ / "stat");
  EXPECT_EQ(imp.add_stat_item("http://late.example/", Cid(2).bytes), 0);
  // Opened after the folder is made, because the constructor expects `sqlite3_open` to succeed.
  Reader reader(settings_.db_path);
  for (int i = 0; i < 1000 && reader.number("select count(*) from stat_20240115 where domain = 'late.example'") != 1; ++i) {
    std::this_thread::sleep_for(10ms);
  }
  EXPECT_EQ(reader.number("select count(*) from stat_20240115 where domain = 'late.example'"), 1);
  imp.uninit();
}

TEST(ReferralStatsManager, ProcessWideInstanceForwards) {
  kxtest::Temp_Dir dir("referral");
  Referral_Stat_Settings settings;
  settings.db_path = dir.file("stat_ref");
  Website_Refer_Stat_Manager& manager = Website_Refer_Stat_Manager::instance();
  EXPECT_EQ(&manager, &Website_Refer_Stat_Manager::instance());
  manager.init(settings);
  Cid cid(9);
  EXPECT_EQ(manager.add_stat_item("http://front.example/x", cid.bytes), 0);
  Reader reader(settings.db_path);
  std::string table;
  for (int i = 0; i < 1000 && table.empty(); ++i) {
    // No clock is set here, so the table carries today's date; its name is looked up rather than
    // built, which also holds if midnight passes during the test.
    table = reader.text("select name from sqlite_master where name like 'stat_%'");
    if (table.empty()) std::this_thread::sleep_for(10ms);
  }
  ASSERT_FALSE(table.empty());
  EXPECT_TRUE(reader.wait_rows(table, 1));
  // The instance outlives the test, so it is stopped before `dir` goes out of scope.
  EXPECT_EQ(manager.uninit(), 0);
}

namespace {

using Referral_Settings_Test = Install_Tree;

}  // namespace

TEST_F(Referral_Settings_Test, KeysOfTheMainConfiguration) {
  struct Case {
    const char* conf;
    const char* db_path;
    const char* totals_table;
  } cases[] = {
      {"seedhost.stat_ref.file=../stat/other_ref\nseedhost.ref_total.file=totals\n", "../stat/other_ref", "totals"},
      {"# defaults\n", "../stat/stat_ref", "ref_total"},
  };
  for (const auto& c : cases) {
    write("conf/seedhost.conf", c.conf);
    // A new application for each file, so the defaults case cannot inherit the values set in the
    // case before it.
    SeedHostApp app;
    app.set_config_file_name("../conf/seedhost.conf");
    ASSERT_TRUE(app.load_conf());
    const Referral_Stat_Settings settings = referral_stat_settings(app);
    EXPECT_EQ(settings.db_path, c.db_path);
    EXPECT_EQ(settings.totals_table, c.totals_table);
    EXPECT_EQ(settings.queue_capacity, 4096u);
  }
}
