// Folder counts: one file added down its folders, and the full recount from the seed records
// and snapshot rows compared with counting each record and folder on its own.
#include "tests/lookout/publish_paths/path_fixture.h"

#include "lookout/core/console_utility.h"
#include "tests/lookout/support/snapshot_rows.h"

#include <map>

namespace pathtest {
namespace {

using PathCounts = Path_Fixture;

TEST_F(PathCounts, OneFileCountsInEveryFolderFromItsListedFolderDown) {
  start({"seedhost.seedfile.dir.list=/m"});
  kxtest::put_snapshot_rows({"/m/a/b/c.rm", "/m/a/b/d.rm", "/m/a/e.rm", "/m/f.rm", "/x/y.rm"});
  manager->update_path_info("/m/a/b/c.rm", true);
  manager->update_path_info("/m/a/b/d.rm", false);
  manager->update_path_info("/x/y.rm", true);
  manager->update_path_info("/m/a/notes.txt", true);  // no media file: nothing

  const struct {
    const char* dir;
    std::uint32_t total;
    std::uint32_t published;
  } cases[] = {{"/m", 4, 1}, {"/m/a", 3, 1}, {"/m/a/b", 2, 1}, {"/x", 1, 1}};
  for (const auto& c : cases) {
    PathCount count;
    EXPECT_TRUE(manager->get_path_info(c.dir, count));
    EXPECT_EQ(count.total, c.total) << c.dir;
    EXPECT_EQ(count.published, c.published) << c.dir;
  }
  PathCount fresh;
  manager->get_path_info("/m/z", fresh);
  EXPECT_EQ(fresh.total, 0u);
  EXPECT_EQ(fresh.published, 0u);
}

// The counts as the straightforward rule makes them: every counted record adds itself to each
// folder from its listed folder down to its own (or its folders up to the top), and a folder's
// total is the number of snapshot rows below it.
std::map<std::string, PathCount> counted_one_by_one(const std::vector<std::string>& roots,
                                                    const std::vector<std::string>& extensions,
                                                    const std::vector<Record>& records) {
  std::map<std::string, PathCount> out;
  for (const Record& r : records) {
    std::string folder, name, ext;
    if (split_path(r.path, folder, name, ext) && !ext.empty() &&
        std::find(extensions.begin(), extensions.end(), to_lower(ext)) == extensions.end()) {
      continue;
    }
    std::string root;
    for (const std::string& listed : roots) {
      if (is_sub_path(listed, r.path)) {
        root = listed;
        break;
      }
    }
    std::vector<std::string> dirs;
    if (!root.empty()) dirs.push_back(root);
    std::string dir = r.path.substr(0, r.path.rfind('/'));
    while (!dir.empty() && dir != root) {
      dirs.push_back(dir);
      dir = dir.substr(0, dir.rfind('/'));
    }
    for (const std::string& d : dirs) {
      PathCount& count = out[d];
      if (r.published) ++count.published;
    }
  }
  for (auto& [dir, count] : out) count.total = static_cast<std::uint32_t>(queryDBFilesUnder(dir + "/").size());
  return out;
}

TEST_F(PathCounts, RecountFromTheRecordsMatchesCountingThemOneByOne) {
  start({"seedhost.seedfile.dir.list=/m/movies|/m/tv|/m/Movies"});
  const std::vector<Record> records = {
      {"/m/movies/a.rm", true},          {"/m/movies/b.RMVB", true},      {"/m/movies/c.avi", true},
      {"/m/movies/README", true},        {"/m/movies/x/y/z.wmv", true},   {"/m/movies/x/y/w.wmv", false},
      {"/m/movies/x/v.rm", true},        {"/m/movies a/odd.rm", true},    {"/m/movies2/c.rm", true},
      {"/m/tv/s1/e1.rm", true},          {"/m/tv/s1/e2.rm", false},       {"/m/Movies/upper.rm", true},
      {"/elsewhere/deep/f.rm", true},    {"/top.rm", true},               {"/m/tv", true},
  };
  kxtest::put_snapshot_rows({"/m/movies/a.rm", "/m/movies/b.RMVB", "/m/movies/x/y/z.wmv", "/m/movies/x/y/w.wmv",
                "/m/movies/x/y/only-on-disk.rm", "/m/movies/x/v.rm", "/m/movies a/odd.rm", "/m/movies2/c.rm",
                "/m/tv/s1/e1.rm", "/m/tv/s1/e2.rm", "/m/tv/s2/e1.rm", "/m/Movies/upper.rm", "/elsewhere/deep/f.rm",
                "/elsewhere/g.rm"});
  set_records(seeds, records);  // the hook recounts

  const std::map<std::string, PathCount> expected =
      counted_one_by_one({"/m/movies", "/m/tv", "/m/Movies"}, {".rm", ".rmvb", ".wmv"}, records);
  ASSERT_GE(expected.size(), 9u);
  for (const auto& [dir, want] : expected) {
    PathCount got;
    manager->get_path_info(dir, got);
    EXPECT_EQ(got.total, want.total) << dir;
    EXPECT_EQ(got.published, want.published) << dir;
  }
  const std::vector<PublishPathInfo> listed = manager->get_path_infos();
  ASSERT_EQ(listed.size(), 3u);
  EXPECT_EQ(listed[0].published, 5u) << "a, b, README, z, v: c.avi is no media file";
  EXPECT_EQ(listed[1].published, 1u);
  EXPECT_EQ(listed[2].published, 1u);

  manager->recount_totals();
  std::uint32_t total = 0, published = 0;
  manager->get_totals(total, published);
  EXPECT_EQ(total, 6u + 3u + 1u);
  EXPECT_EQ(published, 7u);

  // Cancelled publishing: the next list has nothing published.
  std::vector<Record> cancelled = records;
  for (Record& r : cancelled) r.published = false;
  set_records(seeds, cancelled);
  manager->get_totals(total, published);
  EXPECT_EQ(published, 0u);
  PathCount movies;
  manager->get_path_info("/m/movies/x", movies);
  EXPECT_EQ(movies.published, 0u);
  EXPECT_EQ(movies.total, 4u);
}

TEST_F(PathCounts, WithoutSeedRecordsTheCountsAreCleared) {
  start({"seedhost.seedfile.dir.list=/m"});
  set_records(seeds, {{"/m/a.rm", true}});
  ASSERT_EQ(manager->get_path_infos()[0].published, 1u);
  CPublishPathManager lone(*store);  // follows the process-wide manager, which does not exist
  lone.update_path_info("/m/a.rm", true);
  lone.update_publish_path_info();
  EXPECT_EQ(lone.get_path_infos()[0].published, 0u);
  PathCount m;
  lone.get_path_info("/m", m);
  EXPECT_EQ(m.published, 0u);
}

}  // namespace
}  // namespace pathtest

namespace pathtest {
namespace {

// The process-wide managers made and ended in the application's order: the folder manager
// first, then the seed records, which it counts from without being told of them.
TEST_F(PathCounts, ProcessWideManagersFollowEachOtherInStartUpOrder) {
  {
    std::ofstream(monitor_dat()) << "seedhost.seedfile.dir.list=/m\n";
  }
  CPublishPathManager& paths = CPublishPathManager::instance();
  CSeedFileManager& records = CSeedFileManager::instance();
  set_records(records, {{"/m/a.rm", true}, {"/m/b.rm", false}});
  ASSERT_EQ(paths.get_path_infos().size(), 1u);
  EXPECT_EQ(paths.get_path_infos()[0].published, 1u);
  paths.remove_path("/m");
  EXPECT_EQ(records.record_count(), 0u);

  CSeedFileManager::destroy();
  EXPECT_EQ(CSeedFileManager::existing(), nullptr);
  paths.update_publish_path_info();  // no records any more: nothing to count from
  CPublishPathManager::destroy();
  CMonitorSettings::destroy();
  EXPECT_EQ(saved("seedhost.seedfile.dir.list"), "");
}

}  // namespace
}  // namespace pathtest
