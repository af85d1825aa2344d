// Seed-file record rules that need no settings: block geometry, upload window length, the
// bandwidth score, block counters, and the loader's record helpers.
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/seed_file_info.h"
#include "tessera/catalogue/seed_file_list_loader.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <utility>

using namespace catalogue_test;

namespace {
constexpr std::uint64_t MiB = 1048576;
constexpr std::uint64_t GiB = 1024 * MiB;
}  // namespace

TEST(SeedFileInfo, BlockGeometryKeepsAtMost128Blocks) {
  const struct {
    std::uint64_t size;
    std::uint64_t block_size;
    std::uint32_t count;
  } cases[] = {
      {0, 262144, 0},
      {1, 262144, 1},
      {32 * MiB, 262144, 128},
      {32 * MiB + 1, 524288, 65},
      {700 * MiB, 8 * MiB, 88},
      {4 * GiB, 32 * MiB, 128},
      {10 * GiB, 128 * MiB, 80},
      {512 * GiB, 4 * GiB, 128},  // past the 32-bit range of a block size
  };
  for (const auto& c : cases) {
    std::uint64_t block_size = 0;
    std::uint32_t count = 0;
    SeedFileInfo::block_geometry(c.size, block_size, count);
    EXPECT_EQ(block_size, c.block_size) << c.size;
    EXPECT_EQ(count, c.count) << c.size;
  }
}

TEST(SeedFileInfo, UploadWindowIsASixteenthOrWhole100MiBUnits) {
  const std::pair<std::uint64_t, std::uint64_t> cases[] = {
      {200 * MiB, 104857601},
      {700 * MiB, 104857601},
      {2 * GiB, 134217729},
      {1000 * GiB, 1000 * GiB / 16 + 1},
  };
  for (auto [size, length] : cases) EXPECT_EQ(SeedFileInfo::upload_window_length(size), length) << size;
}

TEST(SeedFileInfo, BandwidthScoreMultipliesSizePriorityAndAge) {
  const std::int64_t now = 1700000000;
  const struct {
    std::uint64_t size;
    std::uint32_t level;
    std::int64_t age;  // -1: no service window
    std::int32_t score;
  } cases[] = {
      {100 * MiB, 0, -1, 1},
      {100 * MiB + 1, 0, -1, 2},
      {GiB, 1, -1, 4},
      {GiB + 1, 0, -1, 3},
      {2 * GiB, 2, 3600, 27},
      {MiB, 0, 86399, 3},
      {MiB, 0, 86400, 2},
      {MiB, 0, 172799, 2},
      {MiB, 0, 172800, 1},
  };
  for (const auto& c : cases) {
    SeedFileInfo record;
    record.filesize = c.size;
    record.priority_level = c.level;
    record.service_start_time = c.age < 0 ? 0 : static_cast<std::uint64_t>(now - c.age);
    EXPECT_EQ(record.bandwidth_score(now), c.score) << c.size << " " << c.level << " " << c.age;
  }
}

TEST(SeedFileInfo, BlockCounterTextSamplesEightBlocksAndResetClearsThem) {
  SeedFileInfo record;
  EXPECT_FALSE(record.block_counters.stored()) << "no room until a counter is written";
  record.block_count = 20;
  for (std::uint32_t i = 0; i < 20; ++i) record.block_counters[i] = {i, 100 + i};
  record.block_counter_total = 205;
  EXPECT_EQ(record.block_counters_text(),
            "[10 - 100(0) 102(2) 104(4) 106(6) 108(8) 110(10) 112(12) 114(14) 116(16) 118(18) ]");
  record.reset_block_counters();
  EXPECT_EQ(record.block_counter_total, 0u);
  EXPECT_FALSE(record.block_counters.stored());
  EXPECT_EQ(std::as_const(record).block_counters[19].second, 0u);

  record.block_count = 128;
  record.block_counters[112].second = 7;
  EXPECT_EQ(record.block_counters_text(), "[0 - 0(0) 0(16) 0(32) 0(48) 0(64) 0(80) 0(96) 7(112) ]");
}

TEST(SeedFileInfo, EqualityAndOnlinePeers) {
  SeedFileInfo a;
  a.path = "/m/a.rm";
  a.filesize = 10;
  a.cid.fill(1);
  a.mid = 1;
  SeedFileInfo b = a;
  b.set_adverts("other advert", "", "", "");
  EXPECT_EQ(a.buf_adv(), "") << "a copy's texts change alone";
  EXPECT_TRUE(a == b);
  b.path = "/m/A.rm";
  EXPECT_FALSE(a == b);
  b = a;
  b.mid = -1;
  EXPECT_FALSE(a == b);

  EXPECT_EQ(a.get_online_peers(), -1);
  a.set_online_peers(-3);
  EXPECT_EQ(a.get_online_peers(), -1);
  EXPECT_EQ(a.online_peers_time, 0u);
  a.set_online_peers(0);
  EXPECT_EQ(a.get_online_peers(), 0);
  EXPECT_NE(a.online_peers_time, 0u);
}

TEST(SeedFileListLoader, SizeTextsWithUnits) {
  const std::pair<const char*, std::uint64_t> cases[] = {
      {"100K", 102400}, {"100k", 102400}, {"7B", 7},           {"25G", 26843545600},
      {"42", 42},       {"", 0},          {"146K", 149504},    {"3m", 3145728},
      {"K", 0},         {"12x", 12},
  };
  for (auto [text, size] : cases) EXPECT_EQ(SeedFileListLoader::parse_size(text), size) << text;
}

TEST(SeedFileListLoader, TimeTextsReadAsLocalTime) {
  ::setenv("TZ", "UTC", 1);
  ::tzset();
  const std::int64_t jan2 = 1230854400;  // 2009-01-02 00:00 UTC
  const std::pair<const char*, std::int64_t> cases[] = {
      {"20090102", jan2 + 12 * 3600},
      {"20090102 0830", jan2 + 8 * 3600 + 30 * 60},
      {"20090102 13:45:06", jan2 + 13 * 3600},  // as now_text writes it: the minutes are lost
      {"20090002", 0},
      {"2009010", 0},
      {"0000", 0},
  };
  for (auto [text, time] : cases) EXPECT_EQ(SeedFileListLoader::parse_time(text), time) << text;
}

TEST(SeedFileListLoader, DirectoryIndexRecordCountsWhenItsMidIsAboveZero) {
  Temp_Dir dir;
  const std::pair<const char*, bool> cases[] = {
      {"## DO NOT MODIFY THIS FILE!!\nmid=1\n", true},
      {"## DO NOT MODIFY THIS FILE!!\r\nmid=1\r\n", true},
      {"## DO NOT MODIFY THIS FILE!!\nmid=0\n", false},
      {"mid=-1\n", false},
      {"", false},
  };
  for (auto [content, valid] : cases) {
    write_file(dir.file("d.idx"), content);
    EXPECT_EQ(SeedFileListLoader::read_dir_index(dir.file("d.idx")), valid) << content;
  }
  EXPECT_FALSE(SeedFileListLoader::read_dir_index(dir.file("missing.idx")));
}

TEST(SeedFileListLoader, Md5CheckComparesTheSideFileWithTheFile) {
  Temp_Dir dir;
  const std::string media = dir.file("a.rm");
  write_file(media, "abc");
  const std::string abc_md5 = "900150983cd24fb0d6963f7d28e17f72";  // RFC 1321
  const struct {
    const char* what;
    const char* side_name;  // "" for none
    std::string side_content;
    bool ok;
  } cases[] = {
      {"no side file", "", "", false},
      {"matching md5sum line", ".md5", abc_md5 + "  a.rm\n", true},
      {"upper-case digits", ".md5", "900150983CD24FB0D6963F7D28E17F72\n", true},
      {"another file's md5", ".md5", "d41d8cd98f00b204e9800998ecf8427e\n", false},
      {"not hexadecimal", ".md5", "900150983cd24fb0d6963f7d28e17f7!\n", false},
      {"too short", ".md5", "900150983cd24fb0\n", false},
      {"records beside the file", ".qcid", "anything", true},
      {"index record beside the file", ".idx", "", true},
  };
  for (const auto& c : cases) {
    for (const char* ext : {".md5", ".qcid", ".idx"}) std::filesystem::remove(media + ext);
    if (*c.side_name != '\0') write_file(media + c.side_name, c.side_content);
    EXPECT_EQ(SeedFileListLoader::check_md5(media), c.ok) << c.what;
  }
  // A stopping thread does not hash the file to its end: the check fails.
  for (const char* ext : {".qcid", ".idx"}) std::filesystem::remove(media + ext);
  write_file(media + ".md5", abc_md5 + "\n");
  SeedFileListLoader::Stop_Scope stopping([] { return true; });
  EXPECT_FALSE(SeedFileListLoader::check_md5(media));
}
