#include "tessera/core/dynamic_configuration.h"

#include "tests/support/captured_log.h"
#include "tests/tessera/config/install_tree.h"

#include <sys/stat.h>

#include <filesystem>

namespace {

// Settings files of three levels below the root:
//   conf/castfiles.conf             root
//   media/castfiles.conf            directory
//   media/sub/castfiles.conf        directory
//   media/sub/deep/a.rmvb.conf      the file's own (the folder deep/ has no settings file)
class Dynamic_Test : public Install_Tree {
 protected:
  void SetUp() override {
    Install_Tree::SetUp();
    write("conf/castfiles.conf", "castfiles.pub.active=1\nlevel.root=root\nlevel.all=root\nnumber=10\n");
    write("media/castfiles.conf", "level.media=media\nlevel.all=media\ncastfiles.pub.priority=5\nnumber=20\n");
    write("media/sub/castfiles.conf", "level.sub=sub\nlevel.all=sub\n");
    write("media/sub/deep/a.rmvb.conf", "level.own=own\nlevel.all=own\ncastfiles.pub.priority=0\n");
    write("media/sub/deep/a.rmvb", "x");
    media_ = path("media/sub/deep/a.rmvb");
  }

  std::string media_;
};

}  // namespace

TEST_F(Dynamic_Test, InheritsThreeLevelsUpToTheRoot) {
  DynamicConfiguration dc("../conf/castfiles.conf");
  EXPECT_EQ(dc.dir_conf_filename(), "castfiles.conf");
  ASSERT_TRUE(dc.load_config_file(media_, true));
  EXPECT_FALSE(dc.load_config_file(media_, true)) << "loaded before";
  const char* m = media_.c_str();
  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"level.own", "own"},   {"level.sub", "sub"},   {"level.media", "media"},
      {"level.root", "root"}, {"level.all", "own"},   {"absent", "fallback"},
  };
  for (const auto& c : cases) EXPECT_EQ(dc.get_string_in_context(m, c.key, "fallback"), c.value) << c.key;
  EXPECT_EQ(dc.get_int_in_context(m, "castfiles.pub.active", -1), 1);
  // The file's own 0 equals the default, so the directory's 5 wins.
  EXPECT_EQ(dc.get_int_in_context(m, "castfiles.pub.priority", 0), 5);
  EXPECT_EQ(dc.get_int_in_context(m, "castfiles.pub.priority", 7), 0);
  // A value equal to the default does not stop the walk: the root's 10 shows through.
  EXPECT_EQ(dc.get_int_in_context(m, "number", 20), 10);
  EXPECT_EQ(dc.get_string_in_context(m, "level.all", "own"), "sub");
  EXPECT_EQ(dc.get_string_in_context(m, "absent", nullptr), "");
  EXPECT_EQ(dc.get_string_in_context(m, nullptr, "d"), "d");
  EXPECT_EQ(dc.get_int_in_context(m, nullptr, 3), 3);
  // A null context reads the root alone.
  EXPECT_EQ(dc.get_string_in_context(nullptr, "level.all", nullptr), "root");
  EXPECT_EQ(dc.get_string_in_context(nullptr, "level.media", "none"), "none");
}

TEST_F(Dynamic_Test, WithoutParentsOnlyTheOwnFileCounts) {
  DynamicConfiguration dc("../conf/castfiles.conf");
  ASSERT_TRUE(dc.load_config_file(media_, false));
  EXPECT_EQ(dc.get_string_in_context(media_.c_str(), "level.own", nullptr), "own");
  EXPECT_EQ(dc.get_string_in_context(media_.c_str(), "level.root", "none"), "none");

  DynamicConfiguration nameless("../conf/castfiles.conf", "");
  ASSERT_TRUE(nameless.load_config_file(media_, true));
  EXPECT_EQ(nameless.get_int_in_context(media_.c_str(), "castfiles.pub.active", -1), -1)
      << "with no per-directory file name lookups never reach the root";
}

// The callers load a media file, else update it, before each use: its own settings file is
// read at every use, a directory's only when first met in the run.
TEST_F(Dynamic_Test, OwnSettingsAreReadAtEveryUseDirectoriesOncePerRun) {
  std::string fresh = path("media/sub/deep/b.rmvb");
  const char* f = fresh.c_str();
  DynamicConfiguration dc("../conf/castfiles.conf");
  ASSERT_TRUE(dc.load_config_file(fresh, true));
  EXPECT_EQ(dc.get_string_in_context(f, "level.all", nullptr), "sub");

  // The file's own settings appear, then change: each update reads them.
  write("media/sub/deep/b.rmvb.conf", "level.all=own-1\n");
  EXPECT_TRUE(dc.update_config_file(fresh));
  EXPECT_EQ(dc.get_string_in_context(f, "level.all", nullptr), "own-1");
  write("media/sub/deep/b.rmvb.conf", "level.all=own-2\n");
  EXPECT_TRUE(dc.update_config_file(fresh));
  EXPECT_EQ(dc.get_string_in_context(f, "level.all", nullptr), "own-2");

  // Directory files edited, and one added between the context and its first parent, before
  // the next scan: the context goes on with what was read first.
  write("media/sub/castfiles.conf", "level.sub=changed\n");
  write("media/castfiles.conf", "level.media=changed\ncastfiles.pub.priority=1\n");
  write("media/sub/deep/castfiles.conf", "level.deep=deep\n");
  write("conf/castfiles.conf", "castfiles.pub.active=2\n");
  dc.begin_scan();
  EXPECT_TRUE(dc.update_config_file(fresh));
  EXPECT_EQ(dc.get_string_in_context(f, "level.all", nullptr), "own-2");
  EXPECT_EQ(dc.get_string_in_context(f, "level.sub", nullptr), "sub");
  EXPECT_EQ(dc.get_string_in_context(f, "level.media", nullptr), "media");
  EXPECT_EQ(dc.get_int_in_context(f, "castfiles.pub.priority", 0), 5);
  EXPECT_EQ(dc.get_string_in_context(f, "level.deep", "none"), "none") << "between the context and its parent";
  EXPECT_EQ(dc.get_int_in_context(f, "castfiles.pub.active", -1), 1) << "the root file is read once";

  // A context loaded in the next scan reads the new directory file, and finds the others with
  // their first values.
  ASSERT_TRUE(dc.load_config_file(media_, true));
  const char* m = media_.c_str();
  EXPECT_EQ(dc.get_string_in_context(m, "level.deep", "none"), "deep");
  EXPECT_EQ(dc.get_string_in_context(m, "level.sub", nullptr), "sub");
  EXPECT_EQ(dc.get_string_in_context(m, "level.media", nullptr), "media");
  EXPECT_EQ(dc.get_string_in_context(f, "level.deep", "none"), "none") << "the earlier context keeps its parent";
}

// The walk up the tree is made once per folder and scan: the files of one folder share it.
TEST_F(Dynamic_Test, EachFolderIsWalkedOnceAScan) {
  DynamicConfiguration dc("../conf/castfiles.conf");
  const std::string first = path("media/sub/deep/first.rmvb");
  const std::string second = path("media/sub/deep/second.rmvb");
  const std::string third = path("media/sub/deep/third.rmvb");
  ASSERT_TRUE(dc.load_config_file(first, true));
  write("media/sub/deep/castfiles.conf", "level.deep=deep\n");
  ASSERT_TRUE(dc.load_config_file(second, true));
  EXPECT_EQ(dc.get_string_in_context(second.c_str(), "level.deep", "none"), "none") << "the folder was walked in this scan";
  EXPECT_EQ(dc.get_string_in_context(second.c_str(), "level.sub", nullptr), "sub");

  dc.begin_scan();
  ASSERT_TRUE(dc.load_config_file(third, true));
  EXPECT_EQ(dc.get_string_in_context(third.c_str(), "level.deep", "none"), "deep");
  for (const std::string& earlier : {first, second}) {
    EXPECT_FALSE(dc.load_config_file(earlier, true));
    EXPECT_TRUE(dc.update_config_file(earlier));
    EXPECT_EQ(dc.get_string_in_context(earlier.c_str(), "level.deep", "none"), "none") << earlier;
  }

  // The chain above a directory file is searched again when a scan's walk first meets it: a
  // directory file removed since then leaves it, for every context below it.
  std::filesystem::remove(path("media/castfiles.conf"));
  ASSERT_TRUE(dc.load_config_file(path("media/sub/other.rmvb"), true));
  EXPECT_EQ(dc.get_string_in_context(third.c_str(), "level.media", "none"), "media") << "walked in this scan already";
  dc.begin_scan();
  ASSERT_TRUE(dc.load_config_file(path("media/sub/another.rmvb"), true));
  EXPECT_EQ(dc.get_string_in_context(first.c_str(), "level.media", "none"), "none");
  EXPECT_EQ(dc.get_string_in_context(first.c_str(), "level.sub", nullptr), "sub");
  EXPECT_EQ(dc.get_int_in_context(first.c_str(), "castfiles.pub.active", -1), 1) << "the root still ends the chain";
}

TEST_F(Dynamic_Test, ContextKeys) {
  DynamicConfiguration dc("../conf/castfiles.conf");
  write("media/x.conf", "k=plain\n");
  write("media/y.CONF.conf", "k=upper\n");
  std::string given = path("media/x.conf");
  std::string upper = path("media/y.CONF");
  ASSERT_TRUE(dc.load_config_file(given, true));
  ASSERT_TRUE(dc.load_config_file(upper, true));
  EXPECT_EQ(dc.get_string_in_context(given.c_str(), "k", nullptr), "plain") << "a .conf path is used as it is";
  EXPECT_EQ(dc.get_string_in_context(upper.c_str(), "k", nullptr), "upper") << ".CONF gets .conf appended";
  EXPECT_FALSE(dc.load_config_file("", true));
  EXPECT_FALSE(dc.update_config_file(""));
}

// A context without a settings file of its own is remembered like any other: loaded once,
// then updated, which looks for its file; one never loaded is not looked up at all.
TEST_F(Dynamic_Test, ContextsAreRememberedWithOrWithoutTheirOwnFile) {
  kxtest::Captured_Log log("DynamicConfiguration");
  DynamicConfiguration dc("../conf/castfiles.conf");
  const std::string plain = path("media/sub/deep/plain.rmvb");
  const char* p = plain.c_str();
  const std::string key = plain + ".conf";
  EXPECT_EQ(dc.get_string_in_context(p, "level.all", "none"), "none");
  EXPECT_EQ(dc.get_int_in_context(p, "castfiles.pub.active", -1), -1);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "dynamic config item for '" + key + "' not found!!"));
  EXPECT_FALSE(dc.update_config_file(plain));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "dynamic config file '" + key + "' not loaded before!!"));

  ASSERT_TRUE(dc.load_config_file(plain, true));
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "config file '" + key + "' not exists!"));
  EXPECT_FALSE(dc.load_config_file(plain, true)) << "loaded before";
  EXPECT_TRUE(dc.update_config_file(plain));
  EXPECT_EQ(dc.get_string_in_context(p, "level.all", nullptr), "sub");
  EXPECT_EQ(dc.get_string_in_context(p, "level.media", nullptr), "media");

  // Its own file, once it appears, is read by the next update, and by each one after.
  write("media/sub/deep/plain.rmvb.conf", "level.all=own\n");
  EXPECT_EQ(dc.get_string_in_context(p, "level.all", nullptr), "sub") << "lookups never touch the disk";
  ASSERT_TRUE(dc.update_config_file(plain));
  EXPECT_EQ(dc.get_string_in_context(p, "level.all", nullptr), "own");
  EXPECT_EQ(dc.get_string_in_context(p, "level.media", nullptr), "media");
  write("media/sub/deep/plain.rmvb.conf", "level.all=own-2\n");
  ASSERT_TRUE(dc.update_config_file(plain));
  EXPECT_EQ(dc.get_string_in_context(p, "level.all", nullptr), "own-2");
}

// A settings file that exists but cannot be read (here a FIFO, which would block a plain open)
// is warned about and passed through: a directory's by the walk, which goes on upwards, and a
// context's own until an update finds it readable. One that becomes unreadable keeps the values
// read last.
TEST_F(Dynamic_Test, UnreadableSettingsFilesAreWarnedAndPassedThrough) {
  kxtest::Captured_Log log("DynamicConfiguration");
  write("media/sub/odd/castfiles.conf/ignored", "");  // a folder of that name is no settings file
  ASSERT_EQ(::mkfifo(path("media/sub/castfiles.fifo").c_str(), 0600), 0);
  std::filesystem::remove(path("media/sub/castfiles.conf"));
  std::filesystem::rename(path("media/sub/castfiles.fifo"), path("media/sub/castfiles.conf"));
  const std::string film = path("media/sub/odd/film.rmvb");
  const std::string own = film + ".conf";
  ASSERT_EQ(::mkfifo(own.c_str(), 0600), 0);

  DynamicConfiguration dc("../conf/castfiles.conf");
  ASSERT_TRUE(dc.load_config_file(film, true));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "failed to load config file: " + path("media/sub/castfiles.conf")));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "failed to load config file: " + own));
  const char* f = film.c_str();
  EXPECT_EQ(dc.get_string_in_context(f, "level.all", nullptr), "media");
  EXPECT_EQ(dc.get_string_in_context(f, "level.root", nullptr), "root");

  std::filesystem::remove(own);
  write("media/sub/odd/film.rmvb.conf", "level.all=own\n");
  ASSERT_TRUE(dc.update_config_file(film));
  EXPECT_EQ(dc.get_string_in_context(f, "level.all", nullptr), "own");

  std::filesystem::remove(own);
  ASSERT_EQ(::mkfifo(own.c_str(), 0600), 0);
  ASSERT_TRUE(dc.update_config_file(film));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "reload dynamic confile file '" + own + "' failed!"));
  EXPECT_EQ(dc.get_string_in_context(f, "level.all", nullptr), "own");
}

// A directory's own settings file used as a context reads as itself and then as its folder's
// directory file: the chain must not loop back to it, or the lookup below would never end.
TEST_F(Dynamic_Test, ADirectoryFileIsNeverItsOwnParent) {
  DynamicConfiguration dc("../conf/castfiles.conf");
  std::string dir_file = path("media/castfiles.conf");
  ASSERT_TRUE(dc.load_config_file(dir_file, true));
  ASSERT_TRUE(dc.load_config_file(media_, true));  // links media/castfiles.conf as an ancestor
  ASSERT_TRUE(dc.load_config_file(dir_file + "x", true));
  EXPECT_EQ(dc.get_string_in_context(dir_file.c_str(), "level.root", nullptr), "root");
  EXPECT_EQ(dc.get_string_in_context(dir_file.c_str(), "level.media", nullptr), "media");
  EXPECT_EQ(dc.get_string_in_context(media_.c_str(), "level.root", nullptr), "root");
}

TEST_F(Dynamic_Test, DeepLinuxPathEndsAtTheRoot) {
  DynamicConfiguration dc("../conf/castfiles.conf");
  std::string deep = "/";
  for (int i = 0; i < 2000; ++i) deep += "d" + std::to_string(i) + "//";
  deep += "movie.rmvb";
  ASSERT_TRUE(dc.load_config_file(deep, true));
  EXPECT_EQ(dc.get_int_in_context(deep.c_str(), "castfiles.pub.active", -1), 1);
  ASSERT_TRUE(dc.load_config_file("relative/dir/movie.rmvb", true));
  EXPECT_EQ(dc.get_int_in_context("relative/dir/movie.rmvb", "castfiles.pub.active", -1), 1);
}

TEST_F(Dynamic_Test, MissingRootGivesAnEmptyRoot) {
  DynamicConfiguration dc("../conf/nothing.conf");
  EXPECT_EQ(dc.dir_conf_filename(), "nothing.conf");
  ASSERT_TRUE(dc.load_config_file(media_, true));
  EXPECT_EQ(dc.get_int_in_context(media_.c_str(), "castfiles.pub.active", -1), -1);
  EXPECT_EQ(dc.get_string_in_context(media_.c_str(), "level.own", nullptr), "own");
}
