// The publish-directory monitor: which files of the auto-publish directory are handed to the
// Publisher walk after walk, and the play-URL file it writes from the catalogue.
#include "tessera/catalogue/monitor_pub_dir_thread.h"
#include "tests/tessera/publishing_support/publishing_tree.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <sstream>
#include <thread>

using namespace publishing_test;

namespace {

// Runs the monitor's methods directly from the test thread, so one walk is one call to
// scan_pub_dir whose result can be checked at once. The monitor's callback appends each path it is
// given to handed; walk clears that list first and sorts it afterwards, so a comparison sees just
// that walk, in a fixed order. What the monitor remembers from earlier walks lives as long as the
// test, which is why consecutive walks can differ. The play-URL tests fill the live catalogue
// instead and read back what write_url_file wrote.
class Monitor_Test : public Publishing_Tree {
 protected:
  void SetUp() override {
    Publishing_Tree::SetUp();
    publishing_settings("seedhost.scan.pubdir=" + media("auto") + "\n");
  }
  // The paths handed over by one walk, sorted.
  std::vector<std::string> walk() {
    handed.clear();
    monitor.scan_pub_dir();
    std::sort(handed.begin(), handed.end());
    return handed;
  }
  void grow(const std::string& file, std::uint64_t size) { make_test_file(file, size, 2); }

  std::vector<std::string> handed;
  // Declared after handed, so it is destroyed first and its callback never reaches a vector that
  // is gone.
  MonitorPubDirThread monitor{live, [this](const std::vector<std::string>& paths) {
                                handed.insert(handed.end(), paths.begin(), paths.end());
                              }};
};

}  // namespace

TEST_F(Monitor_Test, NewAndGrownMediaFilesAreHandedOver) {
  // One byte below the least size of 131072 (128 KiB), which the next file meets exactly.
  make_media("auto/small.rm", 131071);
  const std::string least = make_media("auto/least.rm", 131072);
  const std::string deep = make_media("auto/sub/deep.wmv", 200000);
  // Large enough to pass the size limit, so only its extension can keep it out.
  make_media("auto/notes.txt", 200000);
  EXPECT_EQ(walk(), (std::vector<std::string>{least, deep}));
  EXPECT_TRUE(walk().empty());  // nothing changed
  grow(deep, 250000);
  EXPECT_EQ(walk(), std::vector<std::string>{deep});
  EXPECT_TRUE(walk().empty());
}

TEST_F(Monitor_Test, PublishedFileIsHandedOverOnlyOnceItGrowsPastItsRecord) {
  const std::string file = make_media("auto/published.rm", 200000);
  // The record's filesize equals the media file's 200000 bytes, so the first walk has nothing to
  // hand over; 300000 exceeds it.
  write_file(index_path(file), "## DO NOT MODIFY THIS FILE!!\nquma_url=quma://x/1/200000/p\nfilesize=200000\n");
  EXPECT_TRUE(walk().empty());
  grow(file, 300000);
  EXPECT_EQ(walk(), std::vector<std::string>{file});
}

TEST_F(Monitor_Test, FileHeldOpenElsewhereWaitsForTheNextWalk) {
  const std::string file = make_media("auto/copying.rm", 200000);
  const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(fd, 0);
  const bool busy = MonitorPubDirThread::is_file_busy(file);
  // Both the check and the walk must run before the descriptor is closed, and the close comes
  // before the skip so that an early return leaks nothing.
  const std::vector<std::string> first = walk();
  ::close(fd);
  if (!busy) GTEST_SKIP() << "file leases are not available here";
  EXPECT_TRUE(first.empty());
  // Passes only if the first walk did not remember the busy file as already handled.
  EXPECT_EQ(walk(), std::vector<std::string>{file});
}

TEST_F(Monitor_Test, FileOpenedWhileItIsCheckedLeavesTheCheckerRunning) {
  // Each open by someone else while the check holds its lease breaks the lease, and the kernel
  // signals the holder; the default signal would end the process here.
  const std::string file = make_media("auto/shared.rm", 200000);
  std::atomic<bool> stop{false};
  std::thread opener([&] {
    while (!stop) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    }
  });
  // The result is ignored because it depends on how the two threads interleave; getting through
  // the loop alive is the check.
  for (int i = 0; i < 20000; ++i) MonitorPubDirThread::is_file_busy(file);
  stop = true;
  // Joined before the last check, since a descriptor still open in that thread could make the file
  // busy.
  opener.join();
  EXPECT_FALSE(MonitorPubDirThread::is_file_busy(file));
}

TEST_F(Monitor_Test, WithoutADirectoryNothingIsWalked) {
  publishing_settings("seedhost.scan.pubdir=\n");
  make_media("auto/a.rm", 200000);
  EXPECT_EQ(monitor.scan_pub_dir(), 0);
  EXPECT_TRUE(handed.empty());
}

TEST_F(Monitor_Test, PlayUrlFileListsEveryLoadedFile) {
  publishing_settings("seedhost.qumaurl.host=vod.example.net\n");
  SeedHostApp::instance().init_upload_bind();  // the default upload port, 8080
  SeedFileInfo a = record("movies/a.rmvb", 'A', 'B', 1000);
  SeedFileInfo hidden = record("movies/hidden.rm", 'C', 'D', 2000, SeedFileInfo::MID_NOT_LOADED);
  SeedFileInfo cancelled = record("movies/c.rm", 'E', 'F', 3000, SeedFileInfo::MID_UNPUBLISHED);
  // The cancelled file still counts as loaded and gets its line; only the MID_NOT_LOADED one is
  // left out, hence 2 below.
  for (const auto& r : {a, hidden, cancelled}) live.add_seedfile_withcompare(r, false);

  EXPECT_EQ(monitor.write_url_file(), 2);
  const std::string text = read_file(path("dat/auto_url.txt"));
  // The path brings its own leading slash, so none is added after the size.
  const std::string expected = "quma://vod.example.net:8080/" + a.cid_hex() + "/1000" + a.path + "\r\n" +
                               "quma://vod.example.net:8080/" + cancelled.cid_hex() + "/3000" + cancelled.path + "\r\n";
  EXPECT_EQ(text, expected);
}

TEST_F(Monitor_Test, PlayUrlFileNamesEachFileOnceWhileTheCatalogueChanges) {
  // Long enough for many pieces, each made under the lock apart from the others; meanwhile the
  // service removes files of the first pieces and adds them again (a republish), with new keys.
  const std::string long_name(120, 'n');
  std::vector<SeedFileInfo> records;
  for (int i = 0; i < 3000; ++i) {
    records.push_back(record("movies/" + long_name + std::to_string(i) + ".rm", static_cast<char>('A' + i % 20), 'G',
                             1000 + i));
    live.add_seedfile_withcompare(records.back(), false);
  }
  std::atomic<bool> stop{false};
  std::thread service([&] {
    // Only the first 200 records are ever removed and added again; the other 2800 stay put, which
    // gives the lower bound checked below.
    for (int i = 0; !stop; i = (i + 1) % 200) {
      live.delete_file(false, records[i].path);
      live.add_seedfile_withcompare(records[i], false);
    }
  });
  for (int round = 0; round < 20; ++round) {
    const int count = monitor.write_url_file();
    std::istringstream lines(read_file(path("dat/auto_url.txt")));
    std::set<std::string> seen;
    int listed = 0;
    for (std::string line; std::getline(lines, line); ++listed) {
      EXPECT_TRUE(seen.insert(line).second) << "listed twice: " << line;
    }
    EXPECT_EQ(listed, count);
    EXPECT_GE(count, 3000 - 200);
  }
  stop = true;
  service.join();
}

TEST_F(Monitor_Test, PlayUrlFileFallsBackToItsDefaultPlace) {
  write_file(path("blocker"), "a file where a folder would have to be");
  const struct {
    std::string setting;
    int result;
    bool at_default;
  } cases[] = {
      {path("blocker/urls/auto_url.txt"), 0, true},
      {path("stat/urls/list.txt"), 0, false},
  };
  for (const auto& c : cases) {
    // Removes what an earlier call left, so the file's presence tells about this case alone.
    std::filesystem::remove(path("dat/auto_url.txt"));
    publishing_settings("seedhost.url.output.path=" + c.setting + "\n");
    // The catalogue is empty, so 0 means a file written with no lines, unlike the -1 of a file
    // turned off.
    EXPECT_EQ(monitor.write_url_file(), c.result) << c.setting;
    EXPECT_EQ(exists(path("dat/auto_url.txt")), c.at_default) << c.setting;
  }
  // An empty setting turns the file off.
  write("conf/seedhost.conf", "seedhost.url.output.path=\n");
  SeedHostApp::instance().load_conf();
  EXPECT_EQ(monitor.write_url_file(), -1);
}
