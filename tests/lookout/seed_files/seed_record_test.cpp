// Lookups and single-file refreshes from the disk and the ".idx" records, and folder removal.
#include "tests/lookout/seed_files/seed_fixture.h"

#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>

namespace seedtest {
namespace {

// Each test gets a fresh console tree and its own manager. The tests check the manager through
// lookups, refreshes and for_each_record, with the media files and .idx records on disk as its
// input.
class SeedRecords : public ::testing::Test {
 protected:
  // The hook is static, so it outlives the manager and the test. The refresh test's lambda
  // captures its locals by reference, and clearing the hook here keeps a later test's manager from
  // calling into a finished frame.
  void TearDown() override { CSeedFileManager::set_recount_hook(nullptr); }

  // Declared before the manager because its constructor sets the application paths from which
  // record names are built. Being first, it is also destroyed last.
  Seed_Tree tree;
  CSeedFileManager manager;
};

TEST_F(SeedRecords, RecordFilesAreNamedAsThePublishServiceNamesThem) {
  const std::string sysfile = app_paths().binPath + "../sysfile/";
  // Each '/' of the media path becomes '_' and ".idx" is appended, all in one flat folder:
  // /srv/movies/a.rm gives _srv_movies_a.rm.idx.
  EXPECT_EQ(CSeedFileManager::idx_path("/srv/movies/a.rm"), sysfile + "_srv_movies_a.rm.idx");

  // "/srv/" is 5 bytes and the filler 295, which makes 300 bytes, enough to need the shortened
  // form of the name.
  const std::string long_path = "/srv/" + std::string(295, 'x');
  ASSERT_EQ(long_path.size(), 300u);
  const std::string name = CSeedFileManager::idx_path(long_path);
  // The publish service names its records with the same shared function.
  EXPECT_EQ(name, record_file_path(sysfile, long_path + ".idx"));
  // The shortened name keeps the first 200 bytes of the path, mangled in the same way; the 201st
  // character compared below is the '~'.
  std::string mangled = long_path.substr(0, 200);
  std::replace(mangled.begin(), mangled.end(), '/', '_');
  EXPECT_EQ(name.substr(0, sysfile.size() + 201), sysfile + mangled + "~");
  EXPECT_EQ(name.size(), sysfile.size() + 200 + 1 + 16) << "the shared long-name form: 200 bytes, '~', 16 digits";
}

// The bit rate is size * 8 / vod_length in whole numbers: 1000000 * 8 / 100 = 80000. State 2 needs
// a mid of exactly 1; another number or a text gives 0.
TEST_F(SeedRecords, LookupAppliesTheIdxRecord) {
  struct Case {
    const char* what;
    std::uint64_t size;
    std::vector<std::pair<std::string, std::string>> idx;
    // Expected state, 2 for published and 0 for not published.
    std::uint32_t state;
    std::uint32_t bitrate;
    // 64 bits wide, since one case uses 8589934592, which is 2 to the power 33 and would be cut to
    // 0 in 32 bits.
    std::uint64_t last_modify_time;
  };
  const std::vector<Case> cases = {
      {"published, 100 s", 1000000, {{"mid", "1"}, {"vod_length", "100"}}, 2, 80000, 0},
      {"not published", 1000000, {{"mid", "0"}, {"vod_length", "100"}}, 0, 80000, 0},
      {"mid 2 is not published", 1000, {{"mid", "2"}}, 0, 0, 0},
      {"time past 2038", 10, {{"mid", "1"}, {"last_modify_time", "8589934592"}}, 2, 0, 8589934592ull},
      {"non-numbers read as 0", 1000, {{"mid", "yes"}, {"vod_length", "long"}, {"last_modify_time", "now"}}, 0, 0, 0},
      {"negative length divides as unsigned", 1000, {{"mid", "1"}, {"vod_length", "-5"}}, 2, 0, 0},
  };
  // The file is named after the case, so every path is new to the shared manager and its size is
  // read from the disk. A path already known would keep its earlier size.
  for (const Case& c : cases) {
    const std::string path = tree.media(std::string(c.what) + ".rm", c.size);
    tree.write_idx(path, c.idx);
    const SeedFileRecord record = manager.get_seed_file_info(path);
    EXPECT_EQ(record.path, path) << c.what;
    EXPECT_EQ(record.size, c.size) << c.what;
    EXPECT_EQ(record.state, c.state) << c.what;
    EXPECT_EQ(record.bitrate, c.bitrate) << c.what;
    EXPECT_EQ(record.last_modify_time, c.last_modify_time) << c.what;
  }
}

// The first lookup of a path creates its record and the later ones find it. The two debug messages
// show which way was taken.
TEST_F(SeedRecords, LookupKeepsTheRecordAndRereadsItsIdx) {
  kxtest::Captured_Log log("CSeedFileManager");
  // Both messages are logged at debug level, so the logger has to let that level through; the last
  // line of the test hands the level back to the parent logger.
  log4cplus::Logger::getInstance("CSeedFileManager").setLogLevel(log4cplus::DEBUG_LOG_LEVEL);
  const std::string path = tree.media("a.rm", 1000000);
  tree.write_idx(path, {{"mid", "1"}, {"vod_length", "100"}, {"quma_url", "quma://a"}, {"buf_adv", "b.swf"},
                        {"pause_adv", "p.swf"}, {"running_adv", "r.swf"}, {"text_adv", "t"}});
  SeedFileRecord first = manager.get_seed_file_info(path);
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "get_seed_file_info--not find:" + path));
  EXPECT_EQ(first.quma_url, "quma://a");
  // Joining the four texts checks each one and its place at once: two swapped fields would change
  // the joined string.
  EXPECT_EQ(first.buf_adv + first.pause_adv + first.running_adv + first.text_adv, "b.swfp.swfr.swft");

  // The file grows and its record says unpublished with no length: a lookup keeps the size and
  // the bit rate it had, and takes the state and texts.
  std::filesystem::resize_file(path, 5);
  tree.write_idx(path, {{"mid", "0"}, {"vod_length", "0"}});
  const SeedFileRecord second = manager.get_seed_file_info(path);
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "get_seed_file_info--find:" + path));
  // The file now has 5 bytes, but a lookup of a known record does not read the size again.
  EXPECT_EQ(second.size, 1000000u);
  // A length of 0 cannot be divided by, so the rate from the first lookup stays.
  EXPECT_EQ(second.bitrate, 80000u);
  EXPECT_EQ(second.state, 0u);
  // The rewritten record has no quma_url line, and a missing key empties the text instead of
  // keeping the old one.
  EXPECT_EQ(second.quma_url, "");
  EXPECT_EQ(manager.record_count(), 1u);
  // A negative length divides as an unsigned number, far above any size: rate 0.
  tree.write_idx(path, {{"mid", "1"}, {"vod_length", "-100"}});
  EXPECT_EQ(manager.get_seed_file_info(path).bitrate, 0u);
  // The first lookup returned a copy, so changing it must not show up in what the manager holds.
  first.quma_url = "changed by a window";
  EXPECT_EQ(manager.get_seed_file_info(path).quma_url, "") << "a window's copy is its own";
  log4cplus::Logger::getInstance("CSeedFileManager").setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
}

// The size comes from the media file, the state from the .idx record, and either of them may be
// absent without the lookup failing.
TEST_F(SeedRecords, MissingFilesGiveTheDefaults) {
  const std::string never_published = tree.media("plain.rm", 1234);
  SeedFileRecord record = manager.get_seed_file_info(never_published);
  EXPECT_EQ(record.size, 1234u);
  EXPECT_EQ(record.state, 0u);
  EXPECT_EQ(record.bitrate, 0u);
  EXPECT_EQ(record.quma_url, "");

  // The opposite case: there is a record but no media file. The state still follows the record,
  // while the size stays at the unknown marker and no rate is worked out from it.
  const std::string gone = (tree.root() / "media" / "gone.rm").string();
  tree.write_idx(gone, {{"mid", "1"}, {"vod_length", "100"}});
  record = manager.get_seed_file_info(gone);
  EXPECT_EQ(record.size, SeedFileRecord::k_unknown_size);
  EXPECT_EQ(record.state, 2u);
  EXPECT_EQ(record.bitrate, 0u) << "no size, no rate";

  // Its record disappears: the known record drops to unpublished.
  std::filesystem::remove(CSeedFileManager::idx_path(gone));
  EXPECT_EQ(manager.get_seed_file_info(gone).state, 0u);
}

TEST_F(SeedRecords, SingleFileRefreshRereadsSizeAndRecordAndTellsOnce) {
  int recounts = 0;
  std::size_t records_seen_by_hook = 0;
  // The hook is given the manager that changed, and reading its count there shows that the new
  // record is already in place.
  CSeedFileManager::set_recount_hook([&](CSeedFileManager& m) {
    ++recounts;
    records_seen_by_hook = m.record_count();
  });
  Counting_Listener listener;
  manager.add_listener(&listener);
  // Added twice on purpose: the single refresh below must be heard once, not twice.
  manager.add_listener(&listener);

  const std::string path = tree.media("b.rmvb", 1000);
  manager.update_seed_file_info(path);
  EXPECT_EQ(recounts, 1);
  EXPECT_EQ(records_seen_by_hook, 1u) << "the recount runs after the change";
  EXPECT_EQ(listener.heard, 1) << "a listener added twice is held once";

  // Unlike a lookup, a refresh takes the size from the disk again, so the new rate is 2000 * 8 / 2
  // = 8000.
  std::filesystem::resize_file(path, 2000);
  tree.write_idx(path, {{"mid", "1"}, {"vod_length", "2"}, {"quma_url", "quma://b"}});
  manager.update_seed_file_info(path);
  const SeedFileRecord record = manager.get_seed_file_info(path);
  EXPECT_EQ(record.size, 2000u);
  EXPECT_EQ(record.bitrate, 8000u);
  EXPECT_EQ(record.state, 2u);
  EXPECT_EQ(record.quma_url, "quma://b");

  // The second removal finds nothing and must do no harm. The listener is a local, so it has to be
  // off the list before the test returns.
  manager.remove_listener(&listener);
  manager.remove_listener(&listener);
  manager.update_seed_file_info(path);
  EXPECT_EQ(listener.heard, 2);
  // Three refreshes give three recounts. The lookup between them adds none, and the recount runs
  // even when no listener is left.
  EXPECT_EQ(recounts, 3);
}

// A refresh reads the file's record as a lookup does: a file whose record no longer says
// published (publishing cancelled) or is gone shows as not published, and the last-modified
// time follows the record while there is one.
TEST_F(SeedRecords, SingleFileRefreshTakesStateAndTimeFromTheRecord) {
  struct Case {
    const char* what;
    std::vector<std::pair<std::string, std::string>> idx;  // empty: the record is removed
    std::uint32_t state;
    std::uint64_t last_modify_time;
  };
  const std::vector<Case> cases = {
      {"still published", {{"mid", "1"}, {"last_modify_time", "200"}}, 2, 200},
      {"publishing cancelled", {{"mid", "0"}, {"last_modify_time", "300"}}, 0, 300},
      {"mid 2", {{"mid", "2"}, {"last_modify_time", "400"}}, 0, 400},
      {"record removed", {}, 0, 100},
  };
  // Reads the held record without a lookup, because get_seed_file_info would read the .idx file
  // again and hide a refresh that had missed the change. An unknown path gives a default record.
  const auto held = [&](const std::string& path) {
    SeedFileRecord found;
    manager.for_each_record([&](const SeedFileRecord& r) {
      if (r.path == path) found = r;
    });
    return found;
  };
  for (const Case& c : cases) {
    const std::string path = tree.media(std::string(c.what) + ".rm", 10);
    // Every case starts as published with time 100, so a state of 0 afterwards must come from the
    // second refresh. With the record removed, the time stays at this 100.
    tree.write_idx(path, {{"mid", "1"}, {"last_modify_time", "100"}});
    manager.update_seed_file_info(path);
    ASSERT_EQ(held(path).state, 2u) << c.what;
    if (c.idx.empty()) {
      std::filesystem::remove(CSeedFileManager::idx_path(path));
    } else {
      tree.write_idx(path, c.idx);
    }
    manager.update_seed_file_info(path);
    EXPECT_EQ(held(path).state, c.state) << c.what;
    EXPECT_EQ(held(path).last_modify_time, c.last_modify_time) << c.what;
  }
}

TEST_F(SeedRecords, RemovingAFolderDropsOnlyWhatLiesBelowIt) {
  // None of these files exists; a lookup makes a record all the same. The paths around the folder
  // differ from it by a suffix, by letter case, or by being the folder's own name.
  for (const char* path : {"/m/movies/a.rm", "/m/movies/sub/b.rm", "/m/movies2/c.rm", "/m/Movies/a.rm", "/m/movies",
                           "/m/movies.rm"}) {
    manager.get_seed_file_info(path);
  }
  Counting_Listener listener;
  manager.add_listener(&listener);
  // Drops the two paths that continue with '/' after the folder name. A plain prefix test would
  // also take /m/movies2/c.rm and /m/movies.rm.
  manager.remove_records_under("/m/movies");
  std::vector<std::string> left;
  manager.for_each_record([&](const SeedFileRecord& r) { left.push_back(r.path); });
  // Records are visited in byte order of their paths: 'M' sorts before 'm', and '.' before '2'.
  EXPECT_EQ(left, (std::vector<std::string>{"/m/Movies/a.rm", "/m/movies", "/m/movies.rm", "/m/movies2/c.rm"}));
  // Two records went, but the listener is told once for the whole removal.
  EXPECT_EQ(listener.heard, 1);
  manager.remove_listener(&listener);
}

TEST(SeedStateText, NamesTheFourStates) {
  EXPECT_STREQ(seed_state_text(0), "未发布");
  EXPECT_STREQ(seed_state_text(1), "正在发布");
  EXPECT_STREQ(seed_state_text(2), "已发布");
  EXPECT_STREQ(seed_state_text(3), "取消发布");
  // A number past the last state gives an empty text, not a null pointer, which EXPECT_STREQ would
  // tell apart.
  EXPECT_STREQ(seed_state_text(4), "");
}

}  // namespace
}  // namespace seedtest
