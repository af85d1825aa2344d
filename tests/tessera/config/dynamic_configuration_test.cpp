#include "tessera/core/dynamic_configuration.h"

#include "tests/tessera/config/install_tree.h"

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

TEST_F(Dynamic_Test, OwnSettingsAreReReadOnEveryUpdateDirectoriesOncePerScan) {
  std::string fresh = path("media/sub/deep/b.rmvb");
  DynamicConfiguration dc("../conf/castfiles.conf");
  ASSERT_TRUE(dc.load_config_file(fresh, true));
  EXPECT_EQ(dc.get_string_in_context(fresh.c_str(), "level.all", nullptr), "sub");

  // The file's own settings appear, then change: each update reads them.
  write("media/sub/deep/b.rmvb.conf", "level.all=own-1\n");
  EXPECT_TRUE(dc.update_config_file(fresh));
  EXPECT_EQ(dc.get_string_in_context(fresh.c_str(), "level.all", nullptr), "own-1");
  write("media/sub/deep/b.rmvb.conf", "level.all=own-2\n");
  EXPECT_TRUE(dc.update_config_file(fresh));
  EXPECT_EQ(dc.get_string_in_context(fresh.c_str(), "level.all", nullptr), "own-2");

  // Within a scan a directory file is read once, and one that appears is not looked for again.
  write("media/sub/castfiles.conf", "level.sub=changed\n");
  write("media/sub/deep/castfiles.conf", "level.deep=deep\n");
  write("media/castfiles.conf", "level.media=changed\nlevel.all=media\n");
  EXPECT_TRUE(dc.update_config_file(fresh));
  EXPECT_EQ(dc.get_string_in_context(fresh.c_str(), "level.sub", nullptr), "sub");
  EXPECT_EQ(dc.get_string_in_context(fresh.c_str(), "level.deep", "none"), "none");

  // The next scan reads them as they are now: changed, new, and gone.
  std::filesystem::remove(path("media/castfiles.conf"));
  dc.begin_scan();
  EXPECT_TRUE(dc.update_config_file(fresh));
  const char* f = fresh.c_str();
  EXPECT_EQ(dc.get_string_in_context(f, "level.sub", nullptr), "changed");
  EXPECT_EQ(dc.get_string_in_context(f, "level.deep", "none"), "deep");
  EXPECT_EQ(dc.get_string_in_context(f, "level.media", "none"), "none");
  EXPECT_EQ(dc.get_int_in_context(f, "castfiles.pub.active", -1), 1) << "the root still ends the chain";
  // The media file without settings of its own sees the same at its next load.
  ASSERT_TRUE(dc.load_config_file(media_, true));
  EXPECT_EQ(dc.get_string_in_context(media_.c_str(), "level.deep", "none"), "deep");
  EXPECT_EQ(dc.get_int_in_context(media_.c_str(), "castfiles.pub.priority", 0), 0) << "media/castfiles.conf is gone";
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

// A context without a settings file of its own keeps nothing: it is looked up along the
// directory files read so far, and each load looks for its own file anew, as the callers load
// a media file before each use; directory files that appear join at the next scan.
TEST_F(Dynamic_Test, ContextsWithoutTheirOwnFileFollowTheFilesAsTheyAppear) {
  DynamicConfiguration dc("../conf/castfiles.conf");
  const std::string plain = path("media/sub/deep/plain.rmvb");
  const char* p = plain.c_str();
  EXPECT_EQ(dc.get_string_in_context(p, "level.all", "none"), "root") << "only the root is read yet";
  ASSERT_TRUE(dc.load_config_file(plain, true));
  ASSERT_TRUE(dc.load_config_file(plain, true)) << "nothing was kept to say it was loaded";
  EXPECT_EQ(dc.get_string_in_context(p, "level.all", nullptr), "sub");
  EXPECT_EQ(dc.get_string_in_context(p, "level.media", nullptr), "media");

  // A directory file that appears between the context and its first parent is read by the
  // first load of the next scan, and seen by the context from then on.
  write("media/sub/deep/castfiles.conf", "level.deep=deep\nlevel.all=deep\n");
  ASSERT_TRUE(dc.load_config_file(plain, true));
  EXPECT_EQ(dc.get_string_in_context(p, "level.deep", "none"), "none") << "the folder was walked in this scan";
  dc.begin_scan();
  EXPECT_EQ(dc.get_string_in_context(p, "level.deep", "none"), "none") << "lookups never touch the disk";
  ASSERT_TRUE(dc.load_config_file(plain, true));
  EXPECT_EQ(dc.get_string_in_context(p, "level.deep", "none"), "deep");
  EXPECT_EQ(dc.get_string_in_context(p, "level.sub", nullptr), "sub");

  // Its own file, once it appears, is picked up by a load or by an update, and kept: a later
  // load says it was loaded before, and an update reads it again.
  const std::string other = path("media/sub/deep/other.rmvb");
  ASSERT_TRUE(dc.load_config_file(other, true));
  for (const std::string& context : {plain, other}) {
    SCOPED_TRACE(context);
    write(context + ".conf", "level.all=own\n");
    if (context == plain) {
      ASSERT_TRUE(dc.load_config_file(context, true));
    } else {
      ASSERT_TRUE(dc.update_config_file(context));
    }
    EXPECT_EQ(dc.get_string_in_context(context.c_str(), "level.all", nullptr), "own");
    EXPECT_EQ(dc.get_string_in_context(context.c_str(), "level.deep", nullptr), "deep");
    EXPECT_FALSE(dc.load_config_file(context, true));
    write(context + ".conf", "level.all=own-2\n");
    ASSERT_TRUE(dc.update_config_file(context));
    EXPECT_EQ(dc.get_string_in_context(context.c_str(), "level.all", nullptr), "own-2");
  }
}

// A directory's own settings file used as a context must not become its own parent: the
// lookup below would then never end.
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
