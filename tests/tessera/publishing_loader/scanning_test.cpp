// The scanning passes: which files become candidates, which of them still need loading, and
// what a directory list, a publish request and a list of files to add load.
#include "tessera/catalogue/held_files.h"
#include "tessera/catalogue/loaded_files.h"
#include "tessera/catalogue/seed_file_channel.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tests/support/captured_log.h"
#include "tests/tessera/publishing_support/publishing_tree.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>

using namespace publishing_test;

namespace {

class Scanning : public Publishing_Tree {
 protected:
  void SetUp() override {
    Publishing_Tree::SetUp();
    Seed_File_Channel::connect([this](int code, std::unique_ptr<SeedFileInfo> r) {
      if (code == Seed_File_Channel::add_one_seed_file) posted.push_back(r->path);
      if (code == Seed_File_Channel::del_one_seed_file) removed.push_back(r->path);
    }, live);
  }
  void TearDown() override {
    Seed_File_Channel::disconnect();
    Publishing_Tree::TearDown();
  }
  std::vector<std::string> candidates_of(const std::string& rel_dir, bool recursive = true) {
    std::vector<std::string> out;
    SeedFileListLoader::collect_candidate_files(media(rel_dir), out, recursive);
    return out;
  }
  // The updater's view of the catalogue, as a scan takes it.
  Held_Files held() const { return Held_Files(live); }
  std::vector<std::string> posted;
  std::vector<std::string> removed;
  Loaded_Files loaded, candidates;
};

}  // namespace

TEST_F(Scanning, CandidatesAreBigEnoughAllowedMediaFiles) {
  const std::string forbidden = make_media("d/forbidden.rm", 300000);
  write_file(path("forbid_filelist.conf"), forbidden + "\n");
  ForbidFilelist::instance().load();
  make_media("d/small.rm", 262143);
  const std::string least = make_media("d/least.rm", 262144);
  make_media("d/notes.txt", 300000);
  EXPECT_EQ(candidates_of("d"), std::vector<std::string>{least});
}

TEST_F(Scanning, FilesOfADirectoryComeBeforeThoseOfItsSubdirectories) {
  const std::string deep = make_media("d/sub/deeper/c.rm", 262144);
  const std::string sub = make_media("d/sub/b.rm", 262144);
  const std::string top = make_media("d/a.rm", 262144);
  EXPECT_EQ(candidates_of("d"), (std::vector<std::string>{top, sub, deep}));
  EXPECT_EQ(candidates_of("d", false), std::vector<std::string>{top});
}

TEST_F(Scanning, LinkLoopsEndAndLinkedFoldersAreWalkedOnce) {
  const std::string file = make_media("d/sub/a.rm", 262144);
  ASSERT_EQ(::symlink("..", media("d/sub/up").c_str()), 0);        // back up the tree
  ASSERT_EQ(::symlink(media("d/sub").c_str(), media("d/again").c_str()), 0);  // the same folder twice
  const auto found = candidates_of("d");
  ASSERT_EQ(found.size(), 1u);  // by whichever of the two names the listing gives first
  EXPECT_TRUE(found[0] == file || found[0] == media("d/again/a.rm")) << found[0];
}

TEST_F(Scanning, OnlyFilesTheCatalogueDoesNotHoldAsLoadedNeedLoading) {
  live.add_seedfile_withcompare(record("pub.rm", 'A', 'B', 1000, SeedFileInfo::MID_PUBLISHED), false);
  live.add_seedfile_withcompare(record("cancelled.rm", 'C', 'D', 1000, SeedFileInfo::MID_UNPUBLISHED), false);
  live.add_seedfile_withcompare(record("not_loaded.rm", 'E', 'F', 1000, SeedFileInfo::MID_NOT_LOADED), false);
  const std::vector<std::string> paths{media("pub.rm"), media("cancelled.rm"), media("not_loaded.rm"),
                                       media("new.rm"), media("new.rm")};
  const std::set<std::string> expected{media("not_loaded.rm"), media("new.rm")};
  // Asked of the updater's view and of the catalogue itself (a publish request asks it).
  std::set<std::string> from_view, from_catalogue;
  EXPECT_EQ(SeedFileListLoader::filter_unloaded_files(paths, held(), from_view), 2);
  EXPECT_EQ(SeedFileListLoader::filter_unloaded_files(paths, live, from_catalogue), 2);
  EXPECT_EQ(from_view, expected);
  EXPECT_EQ(from_catalogue, expected);
}

TEST_F(Scanning, DirectoryListLoadsTheNewFilesOfEachDirectory) {
  const std::string a = make_media("one/a.rm", 300000);
  const std::string b = make_media("two/sub/b.rm", 300000);
  const std::string old = make_media("one/old.rm", 300000);
  ASSERT_TRUE(SeedFileListLoader::create_seed_file(old));  // held, and its records describe it
  live.add_seedfile_withcompare(record("one/old.rm", 'A', 'B', 300000), false);

  EXPECT_FALSE(SeedFileListLoader::load_seedfiles_from_dir_list("", loaded, candidates, held()));
  EXPECT_TRUE(SeedFileListLoader::load_seedfiles_from_dir_list(";;", loaded, candidates, held()));
  EXPECT_TRUE(posted.empty());

  ASSERT_TRUE(SeedFileListLoader::load_seedfiles_from_dir_list(media("one") + ";" + media("two") + "/;" + media("none"),
                                                               loaded, candidates, held()));
  std::sort(posted.begin(), posted.end());
  EXPECT_EQ(posted, (std::vector<std::string>{a, b}));
  EXPECT_EQ(loaded.size(), 2u);
  // Each listed directory gets its own index record: 1 when it exists.
  EXPECT_EQ(read_record(index_path(media("one"))).get_int("mid", -9), 1);
  EXPECT_EQ(read_record(index_path(media("none"))).get_int("mid", -9), 0);
}

// A rescan looks at the published files it holds again: one whose records no longer describe
// it is loaded anew, one cut below the least seed size leaves; a cancelled file stays as the
// operator left it.
TEST_F(Scanning, RescanLoadsChangedHeldFilesAnewAndDropsThoseTooSmall) {
  const std::string same = make_media("d/same.rm", 300000);
  ASSERT_TRUE(SeedFileListLoader::create_seed_file(same));
  const std::string changed = make_media("d/changed.rm", 300000);  // records gone with the change
  const std::string shrunk = make_media("d/shrunk.rm", 1000);
  const std::string cancelled = make_media("d/cancelled.rm", 300000);
  live.add_seedfile_withcompare(record("d/same.rm", 'A', 'B', 300000), false);
  live.add_seedfile_withcompare(record("d/changed.rm", 'C', 'D', 300000), false);
  live.add_seedfile_withcompare(record("d/shrunk.rm", 'E', 'F', 300000), false);
  live.add_seedfile_withcompare(record("d/cancelled.rm", 'G', 'H', 300000, SeedFileInfo::MID_UNPUBLISHED), false);

  ASSERT_TRUE(SeedFileListLoader::load_seedfiles_from_dir_list(media("d"), loaded, candidates, held()));
  EXPECT_EQ(posted, std::vector<std::string>{changed});
  EXPECT_EQ(removed, std::vector<std::string>{shrunk});
  ASSERT_NE(loaded.find(changed), nullptr);
  EXPECT_NE(loaded.find(changed)->cid, record("d/changed.rm", 'C', 'D', 300000).cid);
}

TEST_F(Scanning, PublishRequestTakesListedFilesOfAnySizeButWalksDirectoriesWithTheLimit) {
  const std::string small_listed = make_media("listed.rm", 1000);
  make_media("dir/small.rm", 262143);
  const std::string big = make_media("dir/big.rm", 262144);
  EXPECT_FALSE(SeedFileListLoader::publish_files({}, loaded, candidates, held()));
  ASSERT_TRUE(SeedFileListLoader::publish_files({{0, small_listed}, {1, media("dir")}, {0, ""}}, loaded, candidates,
                                                held()));
  std::sort(posted.begin(), posted.end());
  EXPECT_EQ(posted, (std::vector<std::string>{big, small_listed}));
}

TEST_F(Scanning, FilesToAddMustLieInThePublishDirectoriesAndPassTheirChecks) {
  castfiles("castfiles.pub.active=1\n");
  publishing_settings("");  // the dynamic configuration reads the new root file
  const std::string in_dir = make_media("pub/a.rm", 300000);
  const std::string outside = make_media("pubx/b.rm", 300000);
  const std::string forbidden = make_media("pub/f.rm", 300000);
  const std::string no_md5 = make_media("pub/m.rm", 300000);
  ForbidFilelist::instance().add(forbidden);
  const std::string pub = media("pub");
  auto in_pub = [&](const std::string& p) { return p.compare(0, pub.size() + 1, pub + "/") == 0; };

  SeedFileListLoader::rescan_files({{in_dir, {0, 1}}, {outside, {0, 1}}, {forbidden, {0, 1}}, {no_md5, {1, 1}}},
                                   loaded, candidates, held(), in_pub);
  EXPECT_EQ(posted, std::vector<std::string>{in_dir});
}

TEST_F(Scanning, FilesToAddOfAnInactiveDirectoryBecomeCandidates) {
  castfiles("castfiles.pub.active=-1\n");
  publishing_settings("");
  const std::string file = make_media("pub/a.rm", 300000);
  SeedFileListLoader::rescan_files({{file, {0, 1}}}, loaded, candidates, held(),
                                   [](const std::string&) { return true; });
  EXPECT_TRUE(posted.empty());
  EXPECT_EQ(candidates.size(), 1u);
}

// A name the catalogue file or the play-URL file cannot hold would be published and then lost
// at the next start, or would write lines of its own: the walk leaves it out, with a warning.
TEST_F(Scanning, NamesTheCatalogueCannotHoldAreNotPublished) {
  const struct {
    const char* what;
    std::string rel;
    bool taken;
  } rows[] = {
      {"line break", "h/line\nbreak.rm", false},
      {"carriage return", "h/cr\r.rm", false},
      {"field separator", "h/sep{|}arator.rm", false},
      {"control character", std::string("h/ctl\x01") + "x.rm", false},
      {"a directory with a line break", "h/dir\nname/x.rm", false},
      {"braces and bars one by one", "h/b{r|a}ces.rm", true},
      {"plain", "h/plain.rm", true},
  };
  std::vector<std::string> expected;
  for (const auto& row : rows) {
    const std::string p = make_media(row.rel, 300000);
    if (row.taken) expected.push_back(p);
  }
  kxtest::Captured_Log log("SeedFileListLoader");
  std::vector<std::string> found = candidates_of("h");
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "file 'line\\x0Abreak.rm' in directory '" + media("h/") +
                                                     "' has a name the catalogue cannot hold, skip it."));
  // Named one by one, as a publish request does, they are refused all the same.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(SeedFileListLoader::load_seed_file(media(row.rel), "", "", true, true, loaded, candidates, held()),
              row.taken);
  }
}
