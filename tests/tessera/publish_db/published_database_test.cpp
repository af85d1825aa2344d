// The publish database as the data transmission service reads it: rows, the unhex function,
// bound paths, failed opens tried again, and a reader that holds the file while rows are written.
#include "tessera/catalogue/published_database.h"
#include "tests/support/captured_log.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <thread>

using namespace catalogue_test;

namespace {

class Publish_Db : public ::testing::Test {
 protected:
  std::string db_path() const { return dir.file("published"); }

  // The rows as "GCID CID size path", read with the transmission service's statement on a
  // connection of its own.
  std::vector<std::string> rows() const {
    std::vector<std::string> out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open_v2(db_path().c_str(), &db, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK);
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "select hex( gcid ), hex( cid ), file_size, file_path from published_movies;", -1,
                                 &s, nullptr),
              SQLITE_OK);
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int c = 0; c < 4; ++c) row += (c ? " " : "") + std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, c)));
      out.push_back(row);
    }
    sqlite3_finalize(s);
    sqlite3_close(db);
    std::sort(out.begin(), out.end());
    return out;
  }

  static std::string id(std::uint32_t seed) { return random_bytes(20, seed); }
  static std::string hex_of(const std::string& bytes) {
    return hex(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  }

  Temp_Dir dir;
};

}  // namespace

TEST_F(Publish_Db, UnhexTurnsHexTextIntoABlob) {
  Published_Database db;
  ASSERT_TRUE(db.ensure_open(db_path()));
  kxtest::Captured_Log log("Database");
  const struct {
    std::string argument;
    int result;
    std::string hex;  // hex() of the blob
    std::string type;
  } cases[] = {
      {"'0aFf'", 0, "0AFF", "blob"},
      {"''", 0, "", "blob"},
      {"'abc'", -1, "", ""},
      {"'0G'", 0, "00", "blob"},  // digits are not checked: 'G' counts as 0
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.argument);
    Database_Result r;
    ASSERT_EQ(db.exec("select hex( unhex( " + c.argument + " ) ), typeof( unhex( " + c.argument + " ) );", &r), c.result);
    if (c.result != 0) continue;
    ASSERT_EQ(r.rows(), 1u);
    EXPECT_EQ(r.at(0, 0), c.hex);
    EXPECT_EQ(r.at(0, 1), c.type);
  }
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "invalid hex"));
}

TEST_F(Publish_Db, RowsReadBackAsFortyUpperCaseDigitsWithAnyPath) {
  Published_Database db;
  ASSERT_TRUE(db.ensure_open(db_path()));
  const std::string gcid = id(1), cid = id(2);
  const std::string paths[] = {"/media/it's a film.rm", "/media/x'); drop table published_movies; --.rm",
                               "/media/\xe5\xbd\xb1\xe7\x89\x87.rmvb"};
  for (const std::string& p : paths) ASSERT_EQ(db.insert_movie(gcid, cid, 18446744073709551ull, p), 0);

  std::vector<std::string> want;
  for (const std::string& p : paths) want.push_back(hex_of(gcid) + " " + hex_of(cid) + " 18446744073709551 " + p);
  std::sort(want.begin(), want.end());
  EXPECT_EQ(rows(), want);

  for (const std::string& p : paths) ASSERT_EQ(db.delete_movie(gcid, cid, 1, p), 0);
  EXPECT_TRUE(rows().empty());
}

TEST_F(Publish_Db, DeleteTakesEveryRowOfItsGcidAndPathAndNoOther) {
  Published_Database db;
  ASSERT_TRUE(db.ensure_open(db_path()));
  const std::string g = id(1), other_g = id(3), cid = id(2);
  ASSERT_EQ(db.insert_movie(g, cid, 100, "/m/a.rm"), 0);
  ASSERT_EQ(db.insert_movie(g, cid, 100, "/m/a.rm"), 0);
  ASSERT_EQ(db.insert_movie(g, cid, 100, "/m/b.rm"), 0);
  ASSERT_EQ(db.insert_movie(other_g, cid, 100, "/m/a.rm"), 0);

  ASSERT_EQ(db.delete_movie(g, id(9), 5, "/m/a.rm"), 0);  // CID and size select nothing

  auto left = rows();
  std::vector<std::string> want{hex_of(g) + " " + hex_of(cid) + " 100 /m/b.rm",
                                hex_of(other_g) + " " + hex_of(cid) + " 100 /m/a.rm"};
  std::sort(want.begin(), want.end());
  EXPECT_EQ(left, want);
}

TEST_F(Publish_Db, RowsNoReaderCouldUseAreRefused) {
  Published_Database db;
  ASSERT_TRUE(db.ensure_open(db_path()));
  const struct {
    const char* what;
    std::string gcid, cid;
    std::uint64_t size;
    std::string path;
  } cases[] = {
      {"short GCID", id(1).substr(1), id(2), 100, "/m/a.rm"},
      {"long CID", id(1), id(2) + "x", 100, "/m/a.rm"},
      {"size 0", id(1), id(2), 0, "/m/a.rm"},
      {"size past the integer range", id(1), id(2), 1ull << 63, "/m/a.rm"},
      {"no path", id(1), id(2), 100, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(db.insert_movie(c.gcid, c.cid, c.size, c.path), -1);
    EXPECT_EQ(db.delete_movie(c.gcid, c.cid, c.size, c.path), -1);
  }
  EXPECT_TRUE(rows().empty());
}

// After a failed open the next use opens anew, instead of failing every statement of the run.
TEST_F(Publish_Db, AFailedOpenIsTriedAgainAndTheTableIsMadeOnce) {
  const std::string later = dir.file("later/published");
  Published_Database db;
  EXPECT_FALSE(db.ensure_open(later));
  EXPECT_FALSE(db.is_open());
  EXPECT_EQ(db.insert_movie(id(1), id(2), 100, "/m/a.rm"), -1);

  std::filesystem::create_directories(dir.path() / "later");
  write_file(later, random_bytes(4096, 5));  // no database at all
  EXPECT_FALSE(db.ensure_open(later));
  EXPECT_FALSE(db.is_open());

  std::filesystem::remove(later);
  ASSERT_TRUE(db.ensure_open(later));
  EXPECT_EQ(db.insert_movie(id(1), id(2), 100, "/m/a.rm"), 0);

  // A later run finds the table and its row, and logs no failure.
  kxtest::Captured_Log log("Database");
  Published_Database next_run;
  ASSERT_TRUE(next_run.ensure_open(later));
  Database_Result r;
  ASSERT_EQ(next_run.exec("select count(*) from published_movies;", &r), 0);
  EXPECT_EQ(r.at(0, 0), "1");
  EXPECT_TRUE(log.lines().empty());
}

// The transmission service reads while this service writes: a row written while its reader
// holds the file waits for the reader instead of being lost.
TEST_F(Publish_Db, AReaderHoldingTheFileLosesNoRow) {
  Published_Database db;
  ASSERT_TRUE(db.ensure_open(db_path()));
  ASSERT_EQ(db.insert_movie(id(1), id(2), 100, "/m/first.rm"), 0);

  std::promise<void> holding;
  std::promise<void> release;
  std::thread reader([&] {
    sqlite3* r = nullptr;
    sqlite3_open_v2(db_path().c_str(), &r, SQLITE_OPEN_READONLY, nullptr);
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(r, "select hex( gcid ), hex( cid ), file_size, file_path from published_movies;", -1, &s, nullptr);
    EXPECT_EQ(sqlite3_step(s), SQLITE_ROW);  // the statement now holds a read lock
    holding.set_value();
    release.get_future().wait();
    sqlite3_finalize(s);
    sqlite3_close(r);
  });
  holding.get_future().wait();
  std::thread releaser([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    release.set_value();
  });
  for (int i = 0; i < 5; ++i) EXPECT_EQ(db.insert_movie(id(10 + i), id(2), 100, "/m/" + std::to_string(i) + ".rm"), 0);
  releaser.join();
  reader.join();
  std::vector<std::string> paths;
  for (const std::string& row : rows()) paths.push_back(row.substr(row.rfind(' ') + 1));
  std::sort(paths.begin(), paths.end());
  EXPECT_EQ(paths, (std::vector<std::string>{"/m/0.rm", "/m/1.rm", "/m/2.rm", "/m/3.rm", "/m/4.rm", "/m/first.rm"}));
}

// One row per file path: rows that earlier runs repeated (a kill between a delete and an insert)
// go at open, the latest of each path staying, and an insert for a held path replaces its row.
TEST_F(Publish_Db, EachPathHoldsOneRow) {
  {
    Database raw;
    ASSERT_EQ(raw.open(db_path()), 0);
    ASSERT_EQ(raw.exec("create table published_movies( gcid, cid, file_size, file_path );"), 0);
    const struct {
      std::uint32_t seed;
      const char* path;
    } rows_before[] = {{1, "/m/a.rm"}, {2, "/m/a.rm"}, {3, "/m/b.rm"}, {4, "/m/a.rm"}, {5, "/m/b.rm"}};
    for (const auto& r : rows_before) {
      ASSERT_EQ(raw.exec("insert into published_movies values( unhex( ? ), unhex( ? ), 100, ? );",
                         {hex_of(id(r.seed)), hex_of(id(r.seed + 100)), std::string(r.path)}),
                0);
    }
  }
  auto sorted = [](std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  };
  Published_Database db;
  ASSERT_TRUE(db.ensure_open(db_path()));
  EXPECT_EQ(rows(), sorted({hex_of(id(4)) + " " + hex_of(id(104)) + " 100 /m/a.rm",
                            hex_of(id(5)) + " " + hex_of(id(105)) + " 100 /m/b.rm"}));
  ASSERT_EQ(db.insert_movie(id(7), id(8), 200, "/m/a.rm"), 0);
  EXPECT_EQ(rows(), sorted({hex_of(id(5)) + " " + hex_of(id(105)) + " 100 /m/b.rm",
                            hex_of(id(7)) + " " + hex_of(id(8)) + " 200 /m/a.rm"}));
}

// Every row's path comes once, a page at a time, however the pages fall, with its ids when
// they are asked for.
TEST_F(Publish_Db, PathsComePageByPageEachOnce) {
  Published_Database db;
  ASSERT_TRUE(db.ensure_open(db_path()));
  std::vector<std::string> expected;
  std::vector<std::string> expected_ids;
  for (int i = 0; i < 25; ++i) {
    expected.push_back("/m/" + std::to_string(i) + ".rm");
    expected_ids.push_back(hex_of(id(i)) + " " + hex_of(id(100 + i)) + " " + std::to_string(100 + i));
    ASSERT_EQ(db.insert_movie(id(i), id(100 + i), 100 + i, expected.back()), 0);
  }
  ASSERT_EQ(db.delete_path("/m/3.rm"), 0);
  expected.erase(expected.begin() + 3);
  expected_ids.erase(expected_ids.begin() + 3);
  for (std::size_t page : {1u, 10u, 24u, 100u}) {
    SCOPED_TRACE(page);
    std::vector<std::string> seen;
    std::vector<std::string> seen_ids;
    std::vector<std::string> rows;
    std::vector<std::string> ids;
    std::int64_t after = 0;
    for (int pages = 0; pages < 100; ++pages) {
      ASSERT_TRUE(db.paths_after(after, page, rows, page == 10u ? &ids : nullptr));
      EXPECT_LE(rows.size(), page);
      if (rows.empty()) break;
      seen.insert(seen.end(), rows.begin(), rows.end());
      if (page == 10u) seen_ids.insert(seen_ids.end(), ids.begin(), ids.end());
    }
    EXPECT_EQ(seen, expected);
    if (page == 10u) EXPECT_EQ(seen_ids, expected_ids);
  }
}
