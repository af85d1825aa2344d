// relocator run as the installer runs it, from an install tree of its own.
#include "tests/support/temp_dir.h"
#include "tools/wallpass/command_runner.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <filesystem>
#include <fstream>

namespace fs = std::filesystem;

namespace {

using Paths = std::vector<std::string>;

// Gives each test a private install tree with a copy of the program in bin, because the program
// finds dat/monitor.dat from its own location. The media folders lie beside that tree, not in it.
class RelocatorTest : public ::testing::Test {
 protected:
  RelocatorTest() {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "dat");
    fs::copy_file(fs::path(KX_STAGE_DIR) / "bin" / "relocator", root_ / "bin" / "relocator");
  }

  // Replaces the settings file. Folders and extensions are lists separated by "|"; with a null
  // extensions pointer the key is left out and the program's defaults apply, which include .rm.
  void monitor(const std::string& dirs, const char* extensions = nullptr) {
    std::ofstream out(root_ / "dat" / "monitor.dat");
    out << "seedhost.seedfile.dir.list=" << dirs << "\n";
    if (extensions != nullptr) out << "seedhost.seedfile.ext=" << extensions << "\n";
  }
  void touch(const std::string& relative) {
    fs::create_directories((media_ / relative).parent_path());
    std::ofstream(media_ / relative) << "x";
  }
  Command_Output run(std::vector<std::string> args) {
    args.insert(args.begin(), (root_ / "bin" / "relocator").string());
    return Spawn_Command_Runner().run(args);
  }
  // Sorted, so that results compare with a fixed list whatever order the folders were read in.
  // Opening creates a missing database, so a missing table shows up when the statement is
  // prepared; the statement then stays null, the loop is skipped and finalizing null does nothing.
  Paths rows() {
    Paths out;
    sqlite3* db = nullptr;
    EXPECT_EQ(sqlite3_open(db_.c_str(), &db), SQLITE_OK);
    sqlite3_stmt* stmt = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db, "select filepath from allfiles order by filepath;", -1, &stmt, nullptr), SQLITE_OK);
    while (stmt != nullptr && sqlite3_step(stmt) == SQLITE_ROW) out.push_back(reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0)));
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return out;
  }

  // Must stay first: the paths below are built from it in order of declaration.
  kxtest::Temp_Dir temp_{"relocator"};
  const fs::path root_ = temp_.path() / "install";
  const fs::path media_ = temp_.path() / "media";
  const std::string m_ = media_.string();
  const std::string db_ = (root_ / "dat" / "allfiles_snapshot").string();
};

TEST_F(RelocatorTest, RecordsConfiguredMediaOnce) {
  touch("one/movie.RmVb");
  touch("one/archive.tar.rmvb");
  touch("one/rmvb");
  touch("one/clip.wmv");
  touch("one/deep/er/film.rm");
  touch("two/show.rmvb");
  // The slash and the bar at the end are deliberate: they must give neither a double slash in the
  // recorded path nor an extra folder.
  monitor(m_ + "/one|" + m_ + "/two/|", ".rmvb|.rm");

  const Command_Output first = run({db_});
  EXPECT_EQ(first.exit_code, 0);
  // The extension runs from the last dot and ignores the case of the file's name, so movie.RmVb
  // counts; the file called just "rmvb" has no extension.
  const Paths expected = {m_ + "/one/archive.tar.rmvb", m_ + "/one/deep/er/film.rm", m_ + "/one/movie.RmVb",
                          m_ + "/two/show.rmvb"};
  EXPECT_EQ(rows(), expected);
  const std::string head =
      "open db succ: " + db_ + "\n" + m_ + "/one|" + m_ + "/two/|\nEnumerate all files in " + m_ + "/one cost ";
  // Searching backwards from position 0 tests for a prefix. The time taken varies, so only the
  // text before and after it is compared.
  EXPECT_EQ(first.out.rfind(head, 0), 0u) << first.out;
  EXPECT_NE(first.out.find("ms.\nBegin transaction.\nEnd transaction.\n"), std::string::npos) << first.out;

  // Quotes around the path name the same file; a second run adds nothing.
  EXPECT_EQ(run({"\"" + db_ + "\""}).exit_code, 0);
  EXPECT_EQ(rows(), expected);
}

TEST_F(RelocatorTest, ExtensionsCompareExactly) {
  touch("one/movie.rmvb");
  touch("one/LOUD.RMVB");
  // The file's extension is compared in lower case but the setting is taken as written, so ".RMVB"
  // matches neither file.
  monitor(m_ + "/one", ".RMVB");
  run({db_});
  EXPECT_TRUE(rows().empty());
}

TEST_F(RelocatorTest, LinksToFoldersAreNotFollowed) {
  touch("one/a.rm");
  touch("elsewhere/b.rm");
  // Points from one/loop back to the media folder, so following it would find one/loop/one/a.rm
  // and go round again.
  fs::create_directory_symlink("..", media_ / "one" / "loop");
  fs::create_directory_symlink(media_ / "elsewhere", media_ / "one" / "away");
  fs::create_symlink(media_ / "elsewhere" / "b.rm", media_ / "one" / "linked.rm");
  monitor(m_ + "/one");
  EXPECT_EQ(run({db_}).exit_code, 0);
  // A link to a file is recorded, under the link's own path and not its target's.
  EXPECT_EQ(rows(), (Paths{m_ + "/one/a.rm", m_ + "/one/linked.rm"}));
}

TEST_F(RelocatorTest, WithoutSettingsTheTableIsMadeEmpty) {
  touch("one/a.rm");
  // No settings file was written, so a.rm goes unseen, yet rows() can query the table only if the
  // run created it.
  const Command_Output out = run({db_});
  EXPECT_EQ(out.exit_code, 0);
  EXPECT_NE(out.out.find("End transaction."), std::string::npos);
  EXPECT_TRUE(rows().empty());
}

TEST_F(RelocatorTest, CommandLineAndDatabaseFailures) {
  // Failures also exit with 0, so only the printed text tells them from success.
  const Command_Output usage = run({db_, "extra"});
  EXPECT_EQ(usage.exit_code, 0);
  EXPECT_EQ(usage.out, "Usage: relocator \"[allfiles_snapshot full path]\"\r\n");
  EXPECT_EQ(run({}).out, usage.out);

  // SQLite creates a missing file but not missing folders, so this open must fail.
  const std::string missing = (temp_.path() / "no" / "such" / "snapshot").string();
  const Command_Output fail = run({missing});
  EXPECT_EQ(fail.exit_code, 0);
  EXPECT_EQ(fail.out, "open db fail: " + missing + "\n");
}

}  // namespace
