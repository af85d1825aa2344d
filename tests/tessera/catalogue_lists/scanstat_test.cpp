/*
 * Checks the process-wide scan record, whose setters note the scan state, the file in hand, its
 * blocks and the file counts, and whose getters hand them back. The record is shared, so the
 * fixture resets it before each test. Reading can change it: a snapshot after the end of a task
 * turns the record idle, and fetching the file names empties their list, so the order and number
 * of reads matter.
 */
#include "tessera/catalogue/scanstat.h"
#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

namespace {

struct Snapshot {
  std::uint32_t stat;
  std::int32_t filenum, fileindex, total_block, cur_block;
  std::string filepath;
};

Snapshot snapshot() {
  Snapshot s;
  scanstat::instance().get_scan_stat(s.stat, s.filenum, s.fileindex, s.filepath, s.total_block, s.cur_block);
  return s;
}

class ScanStat : public ::testing::Test {
 protected:
  void SetUp() override { scanstat::instance().reset(); }
  scanstat& stat = scanstat::instance();
};

}  // namespace

TEST_F(ScanStat, FreshRecordIsIdleWithNothingInHand) {
  Snapshot s = snapshot();
  EXPECT_EQ(s.stat, 0u);
  EXPECT_EQ(s.filenum, -1);
  EXPECT_EQ(s.fileindex, -1);
  EXPECT_EQ(s.total_block, -1);
  EXPECT_EQ(s.cur_block, -1);
  EXPECT_EQ(s.filepath, "");
  // Starting at 9 shows that the call really writes both zeros.
  std::uint32_t total = 9, released = 9;
  stat.get_file_counts(total, released);
  EXPECT_EQ(total, 0u);
  EXPECT_EQ(released, 0u);
}

TEST_F(ScanStat, ScanningIsNotRestartedWhileATaskRuns) {
  stat.set_scan_stat2(1, 10);
  stat.set_scan_file(4, "/m/a.rm");
  stat.set_scan_stat(1);
  Snapshot s = snapshot();
  EXPECT_EQ(s.stat, 1u);
  EXPECT_EQ(s.fileindex, 4);
  stat.set_scan_stat(3);
  // A request for 1 is ignored while the state is 3.
  stat.set_scan_stat(1);
  EXPECT_EQ(snapshot().stat, 3u);
}

TEST_F(ScanStat, EndOfATaskIsReportedOnceThenIdle) {
  stat.set_scan_stat2(1, 5);
  stat.set_scan_file(2, "/m/b.rm");
  stat.set_total_block(7);
  stat.inc_cur_block();
  stat.set_scan_stat(3);
  // The first snapshot after this still says 3, though the file fields are already cleared; the
  // second says 0.
  stat.set_scan_stat(0);
  Snapshot first = snapshot();
  EXPECT_EQ(first.stat, 3u);
  EXPECT_EQ(first.filenum, -1);
  EXPECT_EQ(first.filepath, "");
  EXPECT_EQ(first.cur_block, -1);
  EXPECT_EQ(snapshot().stat, 0u);
}

TEST_F(ScanStat, BlockProgressAndFileNamesFollowTheFileInHand) {
  stat.set_scan_file(1, "/m/a.rm");
  stat.set_total_block(3);
  stat.inc_cur_block();
  stat.inc_cur_block();
  Snapshot s = snapshot();
  EXPECT_EQ(s.total_block, 3);
  EXPECT_EQ(s.cur_block, 2);
  // Taking up another file drops the block total of the one before until it is set again.
  stat.set_scan_file(2, "/m/b.wmv");
  s = snapshot();
  EXPECT_EQ(s.filepath, "/m/b.wmv");
  EXPECT_EQ(s.total_block, -1);
  std::list<std::string> names;
  stat.get_file_names(names);
  EXPECT_EQ(names, (std::list<std::string>{"/m/a.rm", "/m/b.wmv"}));
  // The caller's list is replaced, not added to: it comes in with two names and leaves empty.
  stat.get_file_names(names);
  EXPECT_TRUE(names.empty());
}

TEST_F(ScanStat, CountsAreSetTogetherOrAlone) {
  stat.set_scan_filenum_stat(10, 4);
  // One argument changes the released count alone, from 4 to 6. The 12 set below belongs to the
  // running scan and leaves the total at 10.
  stat.set_scan_filenum_stat(6);
  stat.set_scan_stat2(1, 12);
  EXPECT_EQ(stat.get_filenum(), 12);
  std::uint32_t total = 0, released = 0;
  stat.get_file_counts(total, released);
  EXPECT_EQ(total, 10u);
  EXPECT_EQ(released, 6u);
  stat.set_total_filenum_stat(11);
  stat.get_file_counts(total, released);
  EXPECT_EQ(total, 11u);
}

TEST_F(ScanStat, TheHashOfANewFileIsLoggedWithItsPlaceInTheScan) {
  kxtest::Captured_Log log("scanstat");
  stat.set_scan_stat2(SCAN_SCANNING, 3);
  stat.set_scan_file(2, "/media/b.wmv");
  stat.set_total_block(5);
  EXPECT_FALSE(log.has(log4cplus::INFO_LOG_LEVEL, "hashing"));  // records may still hold the ids
  stat.set_scan_stat(SCAN_COMPUTING_IDS);
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "hashing file 2 of 3: /media/b.wmv (5 blocks)"));
  // A short hash logs no progress (that comes every progress_log_interval).
  stat.inc_cur_block();
  EXPECT_FALSE(log.has(log4cplus::INFO_LOG_LEVEL, "block 1 of 5"));
}
