// The database worker on real SQLite files: statements run on the worker, completions come on
// the loop thread from the result timer.
#include "conveyor/database/database.h"

#include "tests/support/captured_log.h"
#include "tests/support/run_loop.h"
#include "tests/support/temp_dir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

using conveyor::Database;
using conveyor::Database_Event;

namespace {

// Records each completion and the thread it came on.
struct Recorder : NLib::IEvent_Listener, conveyor::Database_Event_Listener {
  // The listener is registered for exactly the recorder's lifetime, so the database has to outlive
  // it; the fixture declares db first for that reason.
  explicit Recorder(Database& db) : db(db) { db.add_event_listener(conveyor::database_event_id, this); }
  ~Recorder() override { db.remove_event_listener(conveyor::database_event_id, this); }
  // Events arrive in their general form, and translate_event passes them on to on_complete.
  void on_event(NLib::Event* event) override { translate_event(event); }
  void on_complete(Database_Event* event) override {
    successes.push_back(event->success());
    threads.push_back(std::this_thread::get_id());
    // The result is copied during the completion, so the record stays as it was when later
    // statements bring their own.
    cells.push_back(db.result().cells);
  }
  Database& db;
  std::vector<std::uint32_t> successes;
  std::vector<std::thread::id> threads;
  std::vector<std::vector<std::string>> cells;
};

// Gives each test an opened database with a running worker. Members are destroyed in reverse
// order: the recorder unregisters first, then the database goes, then its loop, and the directory
// with the file last.
struct Fixture : ::testing::Test {
  void SetUp() override {
    ASSERT_EQ(db.open(dir.file("test.db")), 0);
    ASSERT_EQ(db.start(), 0);
  }
  // Posts one statement and runs the loop until its completion has come.
  void run(const std::string& sql) {
    // Completions pile up over a test, so the wait is for one more than before the post, not for a
    // fixed number.
    const std::size_t before = recorder.successes.size();
    ASSERT_GE(db.post_query(sql), 0);
    ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return recorder.successes.size() > before; }));
  }
  kxtest::Temp_Dir dir{"conveyor-db"};
  proactor::Proactor loop;
  Database db{&loop};
  Recorder recorder{db};
};

}  // namespace

TEST_F(Fixture, StatementsGiveTheirTableWithColumnNamesFirst) {
  struct Case {
    const char* sql;
    std::uint32_t success;
    std::vector<std::string> cells;
  };
  // The cases share one table and depend on their order. A select without rows still gives its
  // column names, while NULL becomes an empty text: the two rows read back as "a", "b", "1", "x",
  // "2", "".
  const Case cases[] = {
      {"create table t( a, b );", 1, {}},
      {"insert into t values( 1, 'x' );", 1, {}},
      {"select a, b from t where a = 2;", 1, {"a", "b"}},
      {"insert into t values( 2, NULL );", 1, {}},
      {"select a, b from t order by a;", 1, {"a", "b", "1", "x", "2", ""}},
      {"select nothing from nowhere;", 0, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.sql);
    run(c.sql);
    EXPECT_EQ(recorder.successes.back(), c.success);
    EXPECT_EQ(recorder.cells.back(), c.cells);
  }
  EXPECT_FALSE(db.busy());
}

TEST_F(Fixture, CompletionsComeOnTheLoopThreadNeverInsidePost) {
  ASSERT_GE(db.post_query("create table t( a );"), 0);
  EXPECT_TRUE(db.busy());
  // The worker may already have finished by now, but the completion needs the loop, which has not
  // run since the post.
  EXPECT_TRUE(recorder.successes.empty());
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return !recorder.successes.empty(); }));
  run("insert into t values( 1 );");
  for (const auto& id : recorder.threads) EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_F(Fixture, AFailedStatementLeavesNoTransactionOpen) {
  run("create table t( a unique );");
  kxtest::Captured_Log log("Database");
  // The second insert breaks the unique rule, so the commit is never reached. Were the transaction
  // left open, the next begin would fail; the final select shows only 2, so the first insert was
  // undone as well.
  run("begin; insert into t values( 1 ); insert into t values( 1 ); commit;");
  EXPECT_EQ(recorder.successes.back(), 0u);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "sql error. UNIQUE constraint failed"));
  run("begin; insert into t values( 2 ); commit;");
  EXPECT_EQ(recorder.successes.back(), 1u);
  run("select a from t;");
  EXPECT_EQ(recorder.cells.back(), (std::vector<std::string>{"a", "2"}));
}

TEST_F(Fixture, ALockedFileFailsAfterThreeTriesWithoutAWarning) {
  run("create table t( a );");
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("test.db").c_str(), &other), SQLITE_OK);
  // A second connection takes the exclusive lock, so the worker's insert finds the file locked at
  // each try until the rollback below.
  ASSERT_EQ(sqlite3_exec(other, "begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
  kxtest::Captured_Log log("Database");
  // The least time expected is made of one lock wait for each try and two pauses, as three tries
  // have only two gaps between them.
  const auto start = std::chrono::steady_clock::now();
  run("insert into t values( 1 );");
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(recorder.successes.back(), 0u);
  // Each try waits for the lock before it gives up.
  EXPECT_GE(took, std::chrono::milliseconds(2 * Database::retry_ms + Database::attempts * Database::lock_wait_ms));
  for (const auto& line : log.lines()) EXPECT_NE(line.level, log4cplus::WARN_LOG_LEVEL) << line.text;
  sqlite3_exec(other, "rollback;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
  run("insert into t values( 2 );");
  EXPECT_EQ(recorder.successes.back(), 1u);
}

TEST_F(Fixture, StopAndStartAgainRunsStatementsAgain) {
  run("create table t( a );");
  ASSERT_EQ(db.stop(), 0);
  EXPECT_FALSE(db.running());
  // Posted while no worker runs: it waits, and no completion comes.
  ASSERT_GE(db.post_query("insert into t values( 1 );"), 0);
  // The condition never comes true, so the loop runs for the full second, giving a wrong
  // completion time to appear. The one success counted afterwards is that of the create.
  kxtest::run_loop_until(loop, [] { return false; }, std::chrono::seconds(1));
  EXPECT_EQ(recorder.successes.size(), 1u);
  EXPECT_TRUE(db.busy());
  ASSERT_EQ(db.start(), 0);
  // Two is the create plus the insert that waited in the queue; the restarted worker picks it up
  // without a new post.
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return recorder.successes.size() == 2; }));
  EXPECT_EQ(recorder.successes.back(), 1u);
  ASSERT_EQ(db.stop(), 0);
  ASSERT_EQ(db.start(), 0);
  run("select count(*) from t;");
  // A count of 1 shows that the waiting insert ran once and was not repeated by the second stop
  // and start.
  EXPECT_EQ(recorder.cells.back(), (std::vector<std::string>{"count(*)", "1"}));
}

TEST(Database, StopEndsARetryPauseAtOnce) {
  kxtest::Temp_Dir dir{"conveyor-db"};
  proactor::Proactor loop;
  Database db(dir.file("test.db"), &loop);
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(dir.file("test.db").c_str(), &other), SQLITE_OK);
  // The table is made before the lock is taken, so the worker's insert can fail only because of
  // the lock.
  ASSERT_EQ(sqlite3_exec(other, "create table t( a ); begin exclusive;", nullptr, nullptr, nullptr), SQLITE_OK);
  ASSERT_EQ(db.start(), 0);
  ASSERT_GE(db.post_query("insert into t values( 1 );"), 0);
  // Only stop() is timed. It has to return in less than one retry pause, so it cannot have waited
  // for a whole pause to run out.
  const auto start = std::chrono::steady_clock::now();
  ASSERT_EQ(db.stop(), 0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(Database::retry_ms));
  sqlite3_exec(other, "rollback;", nullptr, nullptr, nullptr);
  sqlite3_close(other);
}
