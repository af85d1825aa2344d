// The catalogue's operations over a temporary install tree: what each change does to the
// records, the indexes, the seed index records, the publish database and the download counting.
#include "common/config/config_reader.h"
#include "tests/tessera/catalogue_list/catalogue_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

using namespace catalogue_test;

namespace {

class Catalogue : public Catalogue_Tree {
 protected:
  void SetUp() override {
    Catalogue_Tree::SetUp();
    list.set_download_counting(&counting);
  }

  int index_mid(const std::string& media_path) const {
    ConfigReader values;
    if (!values.load(index_path(media_path))) return 99;
    return values.get_int("mid", 99);
  }

  // Four published files: three below media/a, one in media/ab (whose name begins the same).
  void add_four() {
    for (auto [rel, cid] : {std::pair{"a/1.rm", 'A'}, {"a/2.rm", 'B'}, {"ab/3.rm", 'C'}, {"a/sub/4.rm", 'D'}}) {
      ASSERT_TRUE(list.add_seedfile_withinit(record(rel, cid, cid + 16), false));
    }
    counting.take();
  }

  Counting_Record counting;
  SeedFileList list;
};

}  // namespace

TEST_F(Catalogue, NewFilesAreHeldInArrivalOrderWithTheirRecordsRowsAndRegistrations) {
  const SeedFileInfo z = record("z.rm", 'Z', 'z', 5000);
  const SeedFileInfo a = record("a.rm", 'A', 'a', 70);
  ASSERT_TRUE(list.add_seedfile_withinit(z, false));
  ASSERT_TRUE(list.add_seedfile_withinit(a, false));

  std::vector<SeedFileInfo> loaded;
  list.get_loaded_files(loaded);
  EXPECT_EQ(paths_of(loaded), (std::vector<std::string>{z.path, a.path}));
  EXPECT_EQ(list.count_loaded(), 2);
  EXPECT_EQ(list.count_published(), 2);
  EXPECT_EQ(published_rows(), (std::vector<std::string>{row_of(a), row_of(z)}));
  EXPECT_EQ(counting.take(), (std::vector<std::string>{"reg " + z.cid_hex() + " 5000", "reg " + a.cid_hex() + " 70"}));
  EXPECT_EQ(index_mid(z.path), 1);
  EXPECT_EQ(index_mid(a.path), 1);
  ASSERT_NE(list.find_published(5000, z.cid.data()), nullptr);
  EXPECT_EQ(list.find_published(5000, z.cid.data())->path, z.path);
  EXPECT_EQ(list.find_published(5001, z.cid.data()), nullptr);
}

// A file that arrives again unchanged (a rescan, a second line in the catalogue file) is the one
// already published: it must stay where it is.
TEST_F(Catalogue, AnEqualRecordChangesNothingAndLeavesTheMediaFileInPlace) {
  const SeedFileInfo r = record("film.rm", 'A', 'G');
  make_media("film.rm");
  ASSERT_TRUE(list.add_seedfile_withinit(r, false));
  counting.take();

  EXPECT_FALSE(list.add_seedfile_withinit(r, false));
  EXPECT_FALSE(list.add_seedfile_withcompare(r, true));

  EXPECT_TRUE(std::filesystem::exists(r.path));
  EXPECT_TRUE(std::filesystem::is_empty(root_ / "repeat"));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(published_rows(), (std::vector<std::string>{row_of(r)}));
  EXPECT_TRUE(counting.take().empty());
}

TEST_F(Catalogue, AChangedRecordReplacesTheStoredOneWithItsIndexesAndRow) {
  const SeedFileInfo before = record("film.rm", 'A', 'G', 1000);
  const SeedFileInfo after = record("film.rm", 'B', 'H', 2000);
  ASSERT_TRUE(list.add_seedfile_withinit(before, false));
  counting.take();

  ASSERT_TRUE(list.add_seedfile_withinit(after, false));

  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(list.find_published_by_cid(before.cid.data()), nullptr);
  ASSERT_NE(list.find_published_by_cid(after.cid.data()), nullptr);
  EXPECT_EQ(list.find_published_by_cid(after.cid.data())->filesize, 2000u);
  EXPECT_EQ(published_rows(), (std::vector<std::string>{row_of(after)}));
  EXPECT_EQ(counting.take(),
            (std::vector<std::string>{"unreg " + before.cid_hex() + " 1000", "reg " + after.cid_hex() + " 2000"}));

  // Only the mid differs: replaced as well.
  ASSERT_TRUE(list.add_seedfile_withcompare(record("film.rm", 'B', 'H', 2000, SeedFileInfo::MID_UNPUBLISHED), false));
  EXPECT_EQ(list.count_published(), 0);
  EXPECT_EQ(list.count_loaded(), 1);

  // Deleted through a copy taken before the change: the row written for the new ids goes too.
  EXPECT_TRUE(list.delete_seedfile_withinit(before));
  EXPECT_TRUE(published_rows().empty());
}

TEST_F(Catalogue, ACidSharedByTwoFilesLeadsToTheFirstWhileItIsHeld) {
  const SeedFileInfo first = record("one.rm", 'A', 'G');
  const SeedFileInfo second = record("two.rm", 'A', 'H');
  ASSERT_TRUE(list.add_seedfile_withinit(first, false));
  ASSERT_TRUE(list.add_seedfile_withinit(second, false));
  ASSERT_NE(list.find_published_by_cid(first.cid.data()), nullptr);
  EXPECT_EQ(list.find_published_by_cid(first.cid.data())->path, first.path);

  EXPECT_EQ(list.delete_file(false, first.path), 1);
  ASSERT_NE(list.find_published_by_cid(first.cid.data()), nullptr);
  EXPECT_EQ(list.find_published_by_cid(first.cid.data())->path, second.path);

  EXPECT_EQ(list.delete_file(false, second.path), 1);
  EXPECT_EQ(list.find_published_by_cid(first.cid.data()), nullptr);
  EXPECT_EQ(list.find_by_path(second.path), nullptr);
  EXPECT_TRUE(published_rows().empty());
}

// A copy (the updater's, another thread's) finds its own records by path and CID, whatever
// the source does after, and the source its own.
TEST_F(Catalogue, ACopyFindsItsOwnRecordsWhateverTheSourceDoes) {
  const SeedFileInfo first = record("one.rm", 'A', 'G');
  const SeedFileInfo second = record("two.rm", 'B', 'H');
  auto source = std::make_unique<SeedFileList>();
  ASSERT_TRUE(source->add_seedfile_withcompare(first, false));
  ASSERT_TRUE(source->add_seedfile_withcompare(second, false));
  SeedFileList copy(*source);
  SeedFileList assigned;
  assigned = *source;
  EXPECT_EQ(source->delete_file(false, first.path), 1);
  EXPECT_EQ(source->find_by_path(first.path), nullptr);
  source.reset();
  for (SeedFileList* list : {&copy, &assigned}) {
    ASSERT_NE(list->find_by_path(first.path), nullptr);
    EXPECT_EQ(list->find_by_path(first.path)->path, first.path);
    ASSERT_NE(list->find_published_by_cid(second.cid.data()), nullptr);
    EXPECT_EQ(list->find_published_by_cid(second.cid.data())->path, second.path);
    std::vector<SeedFileInfo> below;
    list->get_seed_infos(true, media(""), below);
    EXPECT_EQ(below.size(), 2u);
  }
  EXPECT_EQ(copy.delete_file(false, second.path), 1);
  EXPECT_EQ(copy.find_by_path(second.path), nullptr);
  EXPECT_NE(assigned.find_by_path(second.path), nullptr);
}

TEST_F(Catalogue, PublishAndCancelCountTheRecordsTheyChange) {
  add_four();
  const std::string dir = media("a");
  const struct {
    const char* what;
    bool cancel;
    bool is_dir;
    std::string path;
    int count;
    int published_after;
  } steps[] = {
      {"cancel the directory, not its namesake media/ab", true, true, dir, 3, 1},
      {"again: nothing left to cancel", true, true, dir, 0, 1},
      {"a directory given with its final '/'", false, true, dir + "/", 3, 4},
      {"one file", true, false, media("ab/3.rm"), 1, 3},
      {"a file that is not published", true, false, media("ab/3.rm"), 0, 3},
      {"an unknown file", false, false, media("none.rm"), 0, 3},
      {"a prefix that is no directory", false, true, media("a/1"), 0, 3},
      {"one file back", false, false, media("ab/3.rm"), 1, 4},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    EXPECT_EQ(s.cancel ? list.cancel_publish(s.is_dir, s.path) : list.publish_by_path(s.is_dir, s.path), s.count);
    EXPECT_EQ(list.count_published(), s.published_after);
  }
  EXPECT_EQ(list.count_loaded(), 4);
  list.cancel_publish(false, media("a/sub/4.rm"));
  EXPECT_EQ(index_mid(media("a/sub/4.rm")), -1);
  EXPECT_EQ(index_mid(media("a/1.rm")), 1);
}

TEST_F(Catalogue, DeleteCountsTheRemovedRecordsAndClearsTheirTraces) {
  add_four();
  const std::string three = media("ab/3.rm");
  std::filesystem::copy_file(index_path(media("a/1.rm")), index_path(media("a/1.rm"), ".qcid"));

  EXPECT_EQ(list.delete_file(true, media("a")), 3);

  EXPECT_EQ(list.size(), 1u);
  EXPECT_NE(list.find_by_path(three), nullptr);
  EXPECT_EQ(published_rows(), (std::vector<std::string>{row_of(record("ab/3.rm", 'C', 'S'))}));
  for (const char* rel : {"a/1.rm", "a/2.rm", "a/sub/4.rm"}) {
    EXPECT_FALSE(std::filesystem::exists(index_path(media(rel)))) << rel;
    EXPECT_FALSE(std::filesystem::exists(index_path(media(rel), ".qcid"))) << rel;
  }
  EXPECT_TRUE(std::filesystem::exists(index_path(three)));
  EXPECT_EQ(counting.take(), (std::vector<std::string>{"unreg " + id_hex('A') + " 1000", "unreg " + id_hex('B') + " 1000",
                                                       "unreg " + id_hex('D') + " 1000"}));

  EXPECT_EQ(list.delete_file(false, media("a/1.rm")), 0);
  EXPECT_EQ(list.delete_file(true, media("a")), 0);

  // A file the catalogue does not hold is still unregistered, and nothing else happens.
  const SeedFileInfo stranger = record("x.rm", 'X', 'Y', 77);
  EXPECT_FALSE(list.delete_seedfile_withinit(stranger));
  EXPECT_EQ(counting.take(), (std::vector<std::string>{"unreg " + stranger.cid_hex() + " 77"}));
  EXPECT_EQ(list.size(), 1u);
  EXPECT_EQ(published_rows().size(), 1u);
}

TEST_F(Catalogue, SeedInfosOfADirectoryArePlainPrefixMatches) {
  add_four();
  std::vector<SeedFileInfo> out;
  list.get_seed_infos(true, media("a"), out);
  EXPECT_EQ(paths_of(out), (std::vector<std::string>{media("a/1.rm"), media("a/2.rm"), media("a/sub/4.rm"),
                                                     media("ab/3.rm")}));
  list.get_seed_infos(false, media("a/2.rm"), out);
  EXPECT_EQ(paths_of(out), (std::vector<std::string>{media("a/2.rm")}));
  list.get_seed_infos(false, media("a"), out);
  EXPECT_TRUE(out.empty());
  list.get_seed_infos(true, media("A"), out);
  EXPECT_TRUE(out.empty());
}

TEST_F(Catalogue, AdvertsGoToTheMatchingRecordsAndTheirSeedIndexRecords) {
  add_four();
  const std::string prefix = media("a/");
  const int changed = list.update_adv_config_matching(
      [&](const std::string& p) { return p.starts_with(prefix); }, "buf", "pause", "run", "text");
  EXPECT_EQ(changed, 3);
  for (const char* rel : {"a/1.rm", "a/2.rm", "a/sub/4.rm", "ab/3.rm"}) {
    ConfigReader values;
    ASSERT_TRUE(values.load(index_path(media(rel))));
    EXPECT_EQ(values.get_string("running_adv", "-"), std::string(rel).starts_with("a/") ? "run" : "") << rel;
    EXPECT_EQ(list.find_by_path(media(rel))->text_adv(), std::string(rel).starts_with("a/") ? "text" : "") << rel;
  }
  list.update_adv_config(12345, "b", "p", "r", "t");  // no such key: nothing changes
  EXPECT_EQ(list.find_by_path(media("ab/3.rm"))->buf_adv(), "");
}

TEST_F(Catalogue, CopiesHoldEveryRecordOrNoneOfAChange) {
  SeedFileList snapshot;
  std::atomic<bool> done{false};
  std::atomic<int> checked{0};
  std::thread reader([&] {
    std::vector<SeedFileInfo> copy;
    while (!done) {
      list.get_loaded_files(copy);
      // Records arrive in key order: a whole copy is always the first n of them.
      for (std::size_t i = 0; i < copy.size(); ++i) {
        if (copy[i].path != media("f" + std::to_string(i) + ".rm")) ADD_FAILURE() << "copy out of step at " << i;
      }
      snapshot = list;
      if (snapshot.size() > 0 && snapshot.find_by_path(media("f0.rm")) == nullptr) ADD_FAILURE() << "torn snapshot";
      ++checked;
    }
  });
  for (int i = 0; i < 300; ++i) {
    list.add_seedfile_withcompare(record("f" + std::to_string(i) + ".rm", 'A', 'B', 100 + i), false);
  }
  while (checked < 2) std::this_thread::yield();
  done = true;
  reader.join();
  SeedFileList copy(list);
  EXPECT_EQ(copy.size(), 300u);
  EXPECT_NE(copy.find_by_path(media("f299.rm")), nullptr);
}

TEST_F(Catalogue, SynchronizeKeepsWhatTheOtherListPublishesAndTakesTheRest) {
  ASSERT_TRUE(list.add_seedfile_withcompare(record("keep.rm", 'K', 'k'), false));
  ASSERT_TRUE(list.add_seedfile_withcompare(record("gone.rm", 'G', 'g'), false));
  SeedFileList other;
  ASSERT_TRUE(other.add_seedfile_withcompare(record("keep.rm", 'K', 'k'), false));
  ASSERT_TRUE(other.add_seedfile_withcompare(record("new.rm", 'N', 'n'), false));

  EXPECT_TRUE(list.synchronize(other, false));

  EXPECT_EQ(list.find_by_path(media("gone.rm")), nullptr);
  EXPECT_EQ(index_mid(media("gone.rm")), -1);
  EXPECT_NE(list.find_by_path(media("keep.rm")), nullptr);
  EXPECT_NE(list.find_by_path(media("new.rm")), nullptr);
  EXPECT_EQ(counting.take(), (std::vector<std::string>{"unreg " + id_hex('G') + " 1000", "cancel 1",
                                                       "reg " + id_hex('N') + " 1000"}));
  EXPECT_FALSE(list.synchronize(other, false));
}

// The catalogue-wide passes of the timers, start-up and the whole-list synchronisation.
TEST_F(Catalogue, WidePassesReachEveryRecord) {
  const std::uint64_t two_gib = 2ull << 30;
  ASSERT_TRUE(list.add_seedfile_withcompare(record("small.rm", 'A', 'a', 1000), false));
  ASSERT_TRUE(list.add_seedfile_withcompare(record("big.rm", 'B', 'b', two_gib), false));
  SeedFileInfo* small = list.find_by_path(media("small.rm"));
  SeedFileInfo* big = list.find_by_path(media("big.rm"));

  // Scores 1 and 3 share the default 602400 KB/s and 4000 connections.
  list.update_bandwidth_scores();
  EXPECT_EQ(list.total_score(), 4);
  EXPECT_EQ(small->bandwidth_share_kb, 150600u);
  EXPECT_EQ(small->connection_share, 1000u);
  EXPECT_EQ(big->bandwidth_share_kb, 451800u);
  EXPECT_EQ(big->connection_share, 3000u);

  small->stat.live().uploaded_since_read[0] = 5;
  small->stat.live().uploaded_since_read[1] = 7;
  small->stat.live().slot_counters[4] = 9;
  list.query_down_times();
  list.register_all_cids();
  EXPECT_EQ(counting.take(), (std::vector<std::string>{"query " + small->cid_hex() + " 1000 12",
                                                       "query " + big->cid_hex() + " " + std::to_string(two_gib) + " 0",
                                                       "reg " + small->cid_hex() + " 1000",
                                                       "reg " + big->cid_hex() + " " + std::to_string(two_gib)}));
  EXPECT_EQ(small->stat.uploaded_since_last_read(false), 0u);
  EXPECT_EQ(small->stat.counters().slot_counters[4], 0u);

  SeedFileInfo outside = record("outside.rm", 'C', 'c');
  outside.unmanaged = 1;
  outside.block_counter_total = 9;
  ASSERT_TRUE(list.add_seedfile_withcompare(outside, false));
  big->block_counters[0].second = 4;
  big->block_counter_total = 4;
  list.clear_block_scores();
  EXPECT_EQ(big->block_counters[0].second, 0u);
  EXPECT_EQ(big->block_counter_total, 0u);
  EXPECT_EQ(list.find_by_path(media("outside.rm"))->block_counter_total, 9u) << "unmanaged records keep theirs";

  list.save_all_indexes();
  for (const char* rel : {"small.rm", "big.rm", "outside.rm"}) EXPECT_EQ(index_mid(media(rel)), 1) << rel;
}

// The loaded and published counts are kept as counters: after every kind of change they must
// still equal what a walk over the records gives.
TEST_F(Catalogue, CountsFollowEveryChange) {
  auto walked = [](SeedFileList& l) {
    std::vector<SeedFileInfo> all;
    l.get_seed_infos(true, "", all);
    std::pair<int, int> counts{0, 0};
    for (const auto& r : all) {
      if (!r.is_not_to_be_loaded()) ++counts.first;
      if (r.is_published()) ++counts.second;
    }
    return counts;
  };
  SeedFileList other;
  ASSERT_TRUE(other.add_seedfile_withcompare(record("a/1.rm", 'A', 'a'), false));
  ASSERT_TRUE(other.add_seedfile_withcompare(record("x.rm", 'X', 'x'), false));
  const struct {
    const char* what;
    std::function<void()> change;
    std::pair<int, int> counts;  // loaded, published
  } steps[] = {
      {"add published", [&] { list.add_seedfile_withinit(record("a/1.rm", 'A', 'a'), false); }, {1, 1}},
      {"add unpublished", [&] { list.add_seedfile_withinit(record("a/2.rm", 'B', 'b', 1000, -1), false); }, {2, 1}},
      {"add not to be loaded", [&] { list.add_seedfile_withcompare(record("a/3.rm", 'C', 'c', 1000, -2), false); }, {2, 1}},
      {"replace: not loaded becomes published", [&] { list.add_seedfile_withinit(record("a/3.rm", 'C', 'c'), false); },
       {3, 2}},
      {"an equal record", [&] { list.add_seedfile_withinit(record("a/3.rm", 'C', 'c'), false); }, {3, 2}},
      {"cancel the directory", [&] { list.cancel_publish(true, media("a")); }, {3, 0}},
      {"publish one", [&] { list.publish_by_path(false, media("a/2.rm")); }, {3, 1}},
      {"delete one", [&] { list.delete_file(false, media("a/2.rm")); }, {2, 0}},
      {"delete an unknown file", [&] { list.delete_seedfile_withinit(record("none.rm", 'N', 'n')); }, {2, 0}},
      {"publish all again", [&] { list.publish_by_path(true, media("a")); }, {2, 2}},
      {"synchronize: a/3 goes, x comes", [&] { list.synchronize(other, false); }, {2, 2}},
      {"save and reload", [&] {
         make_media("a/1.rm");
         make_media("x.rm");
         list.save_all_indexes();
         ASSERT_TRUE(list.save_seedfilelist_to_file());
         list.clear();
         ASSERT_TRUE(list.load_from_file());
       }, {2, 2}},
      {"assigned from another list", [&] { list = other; }, {2, 2}},
      {"cleared", [&] { list.clear(); }, {0, 0}},
  };
  for (const auto& s : steps) {
    SCOPED_TRACE(s.what);
    s.change();
    EXPECT_EQ(std::make_pair(list.count_loaded(), list.count_published()), s.counts);
    EXPECT_EQ(walked(list), s.counts);
    SeedFileList copy(list);
    EXPECT_EQ(std::make_pair(copy.count_loaded(), copy.count_published()), s.counts);
  }
}

// With a commit scheduler the rows of a scan wait in one transaction: a reader sees none of them
// until the commit, then all of them.
TEST_F(Catalogue, BatchedRowsAppearTogetherAtTheirCommit) {
  int scheduled = 0;
  list.set_row_batching([&] { ++scheduled; });
  std::vector<std::string> want;
  for (int i = 0; i < 5; ++i) {
    const SeedFileInfo r = record("f" + std::to_string(i) + ".rm", static_cast<char>('A' + i), static_cast<char>('a' + i));
    ASSERT_TRUE(list.add_seedfile_withinit(r, false));
    want.push_back(row_of(r));
  }
  const std::string first = want[0];
  std::sort(want.begin(), want.end());
  EXPECT_GE(scheduled, 1);
  EXPECT_TRUE(published_rows().empty());
  ASSERT_TRUE(list.commit_published_rows());
  EXPECT_EQ(published_rows(), want);

  EXPECT_EQ(list.delete_file(false, media("f0.rm")), 1);
  EXPECT_EQ(published_rows(), want);
  ASSERT_TRUE(list.commit_published_rows());
  std::erase(want, first);
  EXPECT_EQ(published_rows(), want);
}

// A write that fails inside a batch takes the whole batch with it; the catalogue then writes
// every one of its rows again, so no file is lost once the database takes writes again.
TEST_F(Catalogue, AFailedBatchLosesNoFile) {
  ASSERT_TRUE(list.add_seedfile_withinit(record("before.rm", 'P', 'p'), false));
  // Another writer of the file refuses one path for a while.
  sqlite3* other = nullptr;
  ASSERT_EQ(sqlite3_open(path("dat/published").c_str(), &other), SQLITE_OK);
  ASSERT_EQ(sqlite3_exec(other,
                         "create trigger refuse before insert on published_movies when new.file_path like '%boom%' "
                         "begin select raise( abort, 'refused' ); end;",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);

  list.set_row_batching([] {});
  std::vector<std::string> want{row_of(record("before.rm", 'P', 'p'))};
  for (const char* rel : {"a.rm", "boom.rm", "c.rm"}) {
    const SeedFileInfo r = record(rel, rel[0], static_cast<char>(rel[0] + 1));
    ASSERT_TRUE(list.add_seedfile_withinit(r, false)) << "the catalogue change stays";
    want.push_back(row_of(r));
  }
  EXPECT_FALSE(list.commit_published_rows());
  EXPECT_EQ(published_rows(), (std::vector<std::string>{want[0]}));

  ASSERT_EQ(sqlite3_exec(other, "drop trigger refuse;", nullptr, nullptr, nullptr), SQLITE_OK);
  sqlite3_close(other);
  ASSERT_TRUE(list.commit_published_rows());
  std::sort(want.begin(), want.end());
  EXPECT_EQ(published_rows(), want);
  EXPECT_EQ(list.size(), 4u);
}
