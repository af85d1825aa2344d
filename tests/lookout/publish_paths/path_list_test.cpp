// The folder list: overlap checks, refused names, start from the store and the publish
// service's folder, saving, adding with a real count and removing.
#include "tests/lookout/publish_paths/path_fixture.h"
#include "tests/lookout/support/snapshot_rows.h"

namespace pathtest {
namespace {

using PathList = Path_Fixture;

// The code tells how the path lies to the listed folder: 1 above it, 2 inside it, 3 the same
// folder, 4 a name refused outright, 0 no overlap. A trailing slash makes no difference, so
// /m/movies/ gives 3, while /m/movies2 gives 0 because sharing the first letters of a name is not
// sharing a folder.
TEST_F(PathList, CheckPathAgainstAListedFolder) {
  start({"seedhost.seedfile.dir.list=/m/movies"});
  const struct {
    const char* path;
    int code;
    const char* conflict;
  } cases[] = {
      {"/m/movies/new", 2, "/m/movies"}, {"/m", 1, "/m/movies"},  {"/m/movies", 3, "/m/movies"},
      {"/m/movies/", 3, "/m/movies"},    {"/m/movies2", 0, ""},   {"/m/Movies", 0, ""},
      {"/M", 0, ""},                     {"/", 4, ""},            {"", 4, ""},
      {"a|b", 4, ""},                    {"/m/x\ny", 4, ""},      {"/m/x\r", 4, ""},
  };
  for (const auto& c : cases) {
    std::string conflict;
    EXPECT_EQ(manager->check_path(c.path, &conflict), c.code) << c.path;
    // Codes 1 to 3 name the listed folder that is in the way; 0 and 4 leave the fresh string
    // empty.
    EXPECT_EQ(conflict, c.conflict) << c.path;
  }
}

TEST_F(PathList, RefusedFoldersChangeNothing) {
  start({"seedhost.seedfile.dir.list=/m/movies"});
  // "/a|/b" must be refused because '|' separates the folders in the stored list: saved as one
  // folder, it would be read back as two.
  for (const char* path : {"/", "", "/a|/b", "/m/movies/sub", "/m"}) {
    // The marker path shows that a refused add does not write to the caller's result.
    PublishPathInfo added{"untouched", 7, 7};
    EXPECT_NE(manager->add_path(path, &added), 0) << path;
    EXPECT_EQ(added.path, "untouched") << path;
  }
  std::vector<std::string> listed;
  manager->get_publish_paths(listed);
  EXPECT_EQ(listed, std::vector<std::string>{"/m/movies"});
  EXPECT_EQ(saved("seedhost.seedfile.dir.list"), "/m/movies");
}

TEST_F(PathList, StartListsEachStoredFolderOnceAndThePublishServiceFolderUnsaved) {
  // Both the trailing slash and the carriage return have to be gone from the folder as it is
  // listed.
  write_seedhost("seedhost.scan.pubdir=/p/auto/\r\n");
  // Of the stored entries only /a and /b remain: the empty one, the second /a and /b/inner, which
  // lies inside /b, are passed over.
  start({"seedhost.seedfile.dir.list=/a|/b||/a|/b/inner", "seedhost.seedfile.ext=.RM|.Rmvb"});
  std::vector<std::string> listed;
  manager->get_publish_paths(listed);
  EXPECT_EQ(listed, (std::vector<std::string>{"/a", "/b", "/p/auto"}));
  EXPECT_EQ(CPublishPathManager::read_auto_publish_path(), "/p/auto");
  EXPECT_EQ(app_paths().extensions, (std::vector<std::string>{".rm", ".rmvb"}));
  // /p/auto is listed but comes from seedhost.conf, so saving leaves it out; stored, it would look
  // like a folder the operator had chosen.
  manager->save_path_list();
  EXPECT_EQ(saved("seedhost.seedfile.dir.list"), "/a|/b");
}

TEST_F(PathList, PublishServiceFolderListedByTheOperatorStaysSaved) {
  write_seedhost("seedhost.scan.pubdir=/a\n");
  // The folder comes from both sources here, and the stored entry wins: it must not be dropped on
  // saving just because the publish service names it too.
  start({"seedhost.seedfile.dir.list=/a"});
  EXPECT_EQ(CPublishPathManager::read_auto_publish_path(), "/a");
  manager->save_path_list();
  EXPECT_EQ(saved("seedhost.seedfile.dir.list"), "/a");
}

TEST_F(PathList, MediaFilesAreFoundByTheirLowerCaseExtension) {
  start({"seedhost.seedfile.ext=.RM|.Rmvb"});
  // file() creates each file as it builds the list. A name that is nothing but the extension,
  // ".rm", counts as media; notes.rm.txt below does not, since only its last extension is looked
  // at.
  const std::vector<std::string> expected = {file("X.RMVB"), file("sub/deep/y.rm"), file(".rm")};
  file("X.avi");
  file("README");
  file("sub/notes.rm.txt");
  std::vector<std::string> found;
  EXPECT_TRUE(manager->count_media_files(media(), found));
  // A directory walk has no fixed order, so both lists are sorted before they are compared.
  std::sort(found.begin(), found.end());
  std::vector<std::string> sorted = expected;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(found, sorted);
}

TEST_F(PathList, WalksEndOnLinkLoopsAndSkipWhatCannotBeRead) {
  start();
  const std::string a = file("a.rm");
  // media/loop leads back to media/ itself. A walk that went through it would find a.rm again as
  // loop/a.rm, then as loop/loop/a.rm, and so on.
  std::filesystem::create_directory_symlink(media(), media() + "/loop");
  // A link to a file is counted under its own path, while the next one, whose target does not
  // exist, is left out.
  std::filesystem::create_symlink(a, media() + "/link.rm");
  std::filesystem::create_symlink(media() + "/nowhere.rm", media() + "/broken.rm");
  std::vector<std::string> found;
  EXPECT_TRUE(manager->count_media_files(media(), found));
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{a, media() + "/link.rm"}));
  found.clear();
  // A missing folder also gives true, with no files, so the result does not tell whether the
  // folder exists.
  EXPECT_TRUE(manager->count_media_files(media() + "/missing", found));
  EXPECT_TRUE(found.empty());
}

TEST_F(PathList, AddingCountsTheDiskAndReplacesTheTreesRows) {
  start();
  const std::string m = media();
  // The last row lies in a sibling folder whose name only begins like media/; clearing by the name
  // without its closing slash would take it as well.
  kxtest::put_snapshot_rows({m + "/stale.rm", m + "/old/gone.rm", m + "2/kept.rm"});
  const std::string a = file("a.rm");
  const std::string b = file("sub/b.wmv");
  PublishPathInfo added;
  ASSERT_EQ(manager->add_path(m, &added), 0);
  EXPECT_EQ(added.path, m);
  EXPECT_EQ(added.total, 2u);
  EXPECT_EQ(rows_under(m + "/"), (std::vector<std::string>{a, b}));
  EXPECT_EQ(rows_under(m + "2/"), std::vector<std::string>{m + "2/kept.rm"});
  EXPECT_EQ(saved("seedhost.seedfile.dir.list"), m);
  ASSERT_EQ(manager->get_path_infos().size(), 1u);
  EXPECT_EQ(manager->get_path_infos()[0].total, 2u);
}

TEST_F(PathList, RemovingDropsItsRowsAndRecordsOnlyAndSaves) {
  start({"seedhost.seedfile.dir.list=/m/movies|/m/movies2"});
  kxtest::put_snapshot_rows({"/m/movies/a.rm", "/m/movies/sub/b.rm", "/m/movies2/c.rm"});
  set_records(seeds, {{"/m/movies/a.rm", true}, {"/m/movies2/c.rm", true}});

  // Removing a folder that is not listed also returns 0, so the size of the list has to show that
  // nothing went.
  EXPECT_EQ(manager->remove_path("/m/Movies"), 0);
  EXPECT_EQ(manager->get_path_infos().size(), 2u) << "case matters";

  EXPECT_EQ(manager->remove_path("/m/movies"), 0);
  EXPECT_EQ(rows_under("/m/"), std::vector<std::string>{"/m/movies2/c.rm"});
  std::vector<std::string> records;
  seeds.for_each_record([&](const SeedFileRecord& r) { records.push_back(r.path); });
  EXPECT_EQ(records, std::vector<std::string>{"/m/movies2/c.rm"});
  EXPECT_EQ(saved("seedhost.seedfile.dir.list"), "/m/movies2");
  const std::vector<PublishPathInfo> left = manager->get_path_infos();
  ASSERT_EQ(left.size(), 1u);
  EXPECT_EQ(left[0].published, 1u) << "the removal recounted";
}

}  // namespace
}  // namespace pathtest
