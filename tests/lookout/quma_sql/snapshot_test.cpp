/*
 * Checks the table of file paths, which has one row per file with the path as its key. The calls
 * ending in Under work on everything that starts with the given text, those ending in In only on
 * the files directly in the folder. A test fills the table, makes its call, and compares what a
 * query returns or what is left in the whole table. The folder is normally given with its closing
 * slash, without which /a would also take in /ab/.
 */
#include "lookout/sqlite/quma_sql.h"

#include "lookout/core/app_paths.h"
#include "tests/lookout/quma_sql/quma_sql_fixture.h"
#include "tests/lookout/support/snapshot_rows.h"
#include "tests/support/captured_log.h"

#include <atomic>
#include <set>
#include <thread>

namespace {

using Paths = std::vector<std::string>;

class SnapshotTest : public kxtest::Quma_Sql_Fixture {
 protected:
  // The primary key matters to the tests below: it is what makes a second row with the same path
  // fail.
  SnapshotTest() { exec(snapshot(), "create table if not exists allfiles ( filepath varchar(255), primary key(filepath) );"); }
  Paths all() { return rows(snapshot(), "select filepath from allfiles order by filepath;"); }
};

TEST_F(SnapshotTest, FolderTreeIsAByteExactPrefix) {
  // '0' is the byte right after '/', so /a0.rm sorts just behind everything in /a/ and would be
  // caught if the end of the range reached too far.
  kxtest::put_snapshot_rows(base_, {"/a/x.rm", "/a/b/y.rm", "/ab/z.rm", "/A/x.rm", "/a0.rm"});
  EXPECT_EQ(queryDBFilesUnder(base_, "/a/"), (Paths{"/a/b/y.rm", "/a/x.rm"}));
  deleteDBFilesUnder(base_, "/a/");
  EXPECT_EQ(all(), (Paths{"/A/x.rm", "/a0.rm", "/ab/z.rm"}));
}

TEST_F(SnapshotTest, FolderCharactersMatchLiterally) {
  const Paths paths = {"/it's/m.rm", "/its/m.rm", "/p%/m.rm", "/pXY/m.rm", "/q_/m.rm", "/qZ/m.rm", "/\xff\xff/m.rm",
                       "/\xff\xffz"};
  kxtest::put_snapshot_rows(base_, paths);
  // '%' and '_' are wildcards in an SQL LIKE pattern: read that way, /p%/ would also find /pXY/
  // and /q_/ would find /qZ/. The quote would end a text literal early.
  for (const std::string& dir : {std::string("/it's/"), std::string("/p%/"), std::string("/q_/")}) {
    EXPECT_EQ(queryDBFilesUnder(base_, dir), Paths{dir + "m.rm"}) << dir;
  }
  // A folder whose last bytes are 0xFF has its range end earlier in the text.
  EXPECT_EQ(queryDBFilesUnder(base_, "/\xff\xff/"), Paths{"/\xff\xff/m.rm"});
  // 0xFF has no next byte, so the end of the range comes from raising the slash before it, which
  // gives "0". Both rows that start with these bytes lie below that.
  EXPECT_EQ(queryDBFilesUnder(base_, "/\xff\xff").size(), 2u);
  // An empty prefix has no end to its range and covers the whole table.
  EXPECT_EQ(queryDBFilesUnder(base_, "").size(), paths.size());
  deleteDBFilesUnder(base_, "/q_/");
  EXPECT_EQ(queryDBFilesUnder(base_, "/q"), Paths{"/qZ/m.rm"});
}

TEST_F(SnapshotTest, DirectFilesOfAFolder) {
  kxtest::put_snapshot_rows(base_, {"/a/x.rm", "/a/b/y.rm", "/a/README", "/a/c.d/z", "/ab/w.rm", "/A/v.rm"});
  // A name needs a dot and no '/' may come before a later dot; "c.d/z" passes that rule.
  EXPECT_EQ(queryDBFilesIn(base_, "/a/"), (Paths{"/a/c.d/z", "/a/x.rm"}));
  // Replacing with nothing deletes just the rows the query above listed: README and the deeper
  // y.rm stay, c.d/z goes.
  replaceDBFilesIn(base_, "/a/", {});
  EXPECT_EQ(all(), (Paths{"/A/v.rm", "/a/README", "/a/b/y.rm", "/ab/w.rm"}));
}

TEST_F(SnapshotTest, DuplicateSkipsOnlyItsRow) {
  kxtest::Captured_Log log("StatQuery");
  replaceDBFilesIn(base_, "/a/", {"/a/1.rm", "/a/x.rm", "/a/x.rm", "/a/2.rm"});
  std::size_t errors = 0;
  for (const auto& line : log.lines()) errors += line.text.find("insert error, code: ") != std::string::npos;
  EXPECT_EQ(errors, 1u);
  // The failed third row still counts in the numbering, so the last one is 4 of 4 although only
  // three rows were stored.
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "[4/4] /a/2.rm added."));
  EXPECT_EQ(all(), (Paths{"/a/1.rm", "/a/2.rm", "/a/x.rm"}));
}

TEST_F(SnapshotTest, ReplacementKeepsWhatItDoesNotCover) {
  kxtest::put_snapshot_rows(base_, {"/a/old.rm", "/a/b/deep.rm", "/keep/k.rm"});
  // old.rm is in the table and in the new list; it goes in without a clash because the folder's
  // old rows are deleted first.
  replaceDBFilesIn(base_, "/a/", {"/a/new.rm", "/a/old.rm"});
  EXPECT_EQ(all(), (Paths{"/a/b/deep.rm", "/a/new.rm", "/a/old.rm", "/keep/k.rm"}));
  // The Under form covers deep.rm as well, which the In form above had left alone.
  replaceDBFilesUnder(base_, "/a/", {"/a/only.rm", "/a/only.rm"});
  EXPECT_EQ(all(), (Paths{"/a/only.rm", "/keep/k.rm"}));
}

TEST_F(SnapshotTest, ReaderNeverSeesAFolderEmptied) {
  Paths old_rows, new_rows;
  for (int i = 0; i < 200; ++i) old_rows.push_back("/r/old" + std::to_string(i) + ".rm");
  for (int i = 0; i < 300; ++i) new_rows.push_back("/r/new" + std::to_string(i) + ".rm");
  kxtest::put_snapshot_rows(base_, old_rows);

  std::atomic<bool> done{false};
  std::thread writer([&] {
    // Even rounds write 300 rows and odd ones 200, so a reader may see only these two sizes. Any
    // other number would mean that deleting and inserting were not one transaction.
    for (int round = 0; round < 20; ++round) replaceDBFilesUnder(base_, "/r/", round % 2 ? old_rows : new_rows);
    done = true;
  });
  std::set<std::size_t> seen;
  while (!done) seen.insert(queryDBFilesUnder(base_, "/r/").size());
  writer.join();
  seen.erase(200);
  seen.erase(300);
  // The message is built only when the check fails, so begin() is not read from an empty set.
  EXPECT_TRUE(seen.empty()) << "a reader saw " << *seen.begin() << " rows";
}

TEST_F(SnapshotTest, MissingTableReadsEmptyAndIsLogged) {
  exec(snapshot(), "drop table allfiles;");
  kxtest::Captured_Log log("StatQuery");
  EXPECT_TRUE(queryDBFilesUnder(base_, "/a/").empty());
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "no such table"));
  // SQLite creates a missing database file but not its folder, so here it is the open that fails,
  // not the query.
  EXPECT_TRUE(queryDBFilesUnder(base_ + "missing/", "/a/").empty());
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "open db fail: "));
}

}  // namespace

namespace {

TEST_F(SnapshotTest, InstallationFormsUseTheProgramsTree) {
  init_app_paths(base_ + "bin");
  kxtest::put_snapshot_rows({"/m/a.rm", "/m/sub/b.rm"});
  EXPECT_EQ(queryDBFilesUnder("/m/"), (Paths{"/m/a.rm", "/m/sub/b.rm"}));
  replaceDBFilesIn("/m/", {"/m/c.rm"});
  EXPECT_EQ(queryDBFilesIn("/m/"), Paths{"/m/c.rm"});
  invokeDBStatRef();
  std::map<std::string, RefTotalRow> out;
  // -3 and not -2: the run before has created ref_total in the program's tree, only without rows.
  EXPECT_EQ(queryDBStatRef("20000101", "20991231", out), -3);
}

}  // namespace
