// CIDs, BCIDs and GCIDs against digests worked out by content_ids.py with Python's hashlib.
#include "tessera/catalogue/content_id_prefetch.h"
#include "tessera/catalogue/file_util.h"
#include "tessera/catalogue/hash_pool.h"
#include "tessera/catalogue/scanstat.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <vector>

using namespace catalogue_test;

namespace {

// 64-bit constants keep products such as 10 * GiB from wrapping at 32 bits.
constexpr std::uint64_t KiB = 1024;
constexpr std::uint64_t MiB = 1024 * KiB;
constexpr std::uint64_t GiB = 1024 * MiB;

// What the script reports for one file, ids as hex text. With the CID alone asked for, the block
// size is still filled in, while the tests make no use of the GCID and block ids.
struct Python_Ids {
  std::uint64_t size = 0;
  std::string cid;  // "none" below 60 bytes
  std::uint32_t block_size = 0;
  std::uint32_t block_count = 0;
  std::string gcid;
  std::vector<std::string> bcids;
};

// Runs the script and reads its output into a record. It needs python3 on the search path, and
// both paths are quoted for the shell.
Python_Ids python_ids(const std::string& path, bool with_gcid = true) {
  int status = 0;
  std::string out = run_command("python3 " + shell_quoted(std::string(KX_SOURCE_DIR) + "/tests/tessera/catalogue_ids/content_ids.py") +
                                    " " + shell_quoted(path) + (with_gcid ? "" : " --cid-only"),
                                status);
  // A failed run is reported but does not stop here, since ASSERT cannot be used in a function
  // that returns a value. Fields then keep their defaults, and the callers' own checks on them
  // follow.
  EXPECT_EQ(status, 0) << out;
  Python_Ids ids;
  std::istringstream lines(out);
  std::string key;
  // The output is read as pairs of key and value split at white space. Values of an unknown key
  // are not skipped: they would be taken for the next key.
  while (lines >> key) {
    // The bcid key repeats, one for each block, and the order of the lines becomes the order of
    // the ids.
    if (key == "size") lines >> ids.size;
    else if (key == "cid") lines >> ids.cid;
    else if (key == "block_size") lines >> ids.block_size;
    else if (key == "block_count") lines >> ids.block_count;
    else if (key == "gcid") lines >> ids.gcid;
    else if (key == "bcid") ids.bcids.emplace_back(), lines >> ids.bcids.back();
  }
  return ids;
}

std::vector<std::string> split_ids(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::string> out;
  // Adding 20 to i, rather than taking it from the size, keeps an empty vector from wrapping
  // around. A rest shorter than 20 bytes is dropped: 41 bytes give two ids.
  for (std::size_t i = 0; i + 20 <= bytes.size(); i += 20) out.push_back(hex(&bytes[i], 20));
  return out;
}

// Computes all three kinds of id of the file and compares them with the Python ones.
void expect_ids_match(const std::string& path, const Python_Ids& expected) {
  std::uint8_t cid[20];
  std::uint32_t cid_len = 20;
  int cid_result = FileUtil::calc_cid(path, cid, cid_len);
  // Below 60 bytes a file has no CID and calc_cid reports a failed read, but the GCID further down
  // must still succeed, even for an empty file.
  if (expected.cid == "none") {
    EXPECT_EQ(cid_result, FileUtil::kReadFailed);
  } else {
    // ASSERT leaves only this helper, so the calling test goes on after a failure here.
    ASSERT_EQ(cid_result, FileUtil::kDone);
    EXPECT_EQ(cid_len, 20u);
    EXPECT_EQ(hex(cid, 20), expected.cid);
  }
  EXPECT_EQ(FileUtil::gcid_block_size(expected.size), expected.block_size);

  std::uint8_t gcid[20];
  std::uint32_t gcid_len = 20;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> bcids;
  ASSERT_EQ(FileUtil::calc_gcid(path, gcid, gcid_len, count, &bcids), FileUtil::kDone);
  EXPECT_EQ(count, expected.block_count);
  EXPECT_EQ(hex(gcid, 20), expected.gcid);
  EXPECT_EQ(split_ids(bcids), expected.bcids);
}

}  // namespace

// Blocks start at 256 KiB and double while the file would need more than 512 of them, up to 2 MiB.
// From there only the count grows: 10 GiB makes 5120 blocks. An empty file has block size 0, so
// code dividing by it must deal with that first.
TEST(GcidBlockSize, GrowsWithTheFileInSteps) {
  const std::pair<std::uint64_t, std::uint32_t> cases[] = {
      {0, 0},
      {1, 256 * KiB},
      {128 * MiB, 256 * KiB},  // 512 blocks is not above 512
      {128 * MiB + 1, 512 * KiB},
      {256 * MiB, 512 * KiB},
      {256 * MiB + 1, 1 * MiB},
      {512 * MiB, 1 * MiB},
      {512 * MiB + 1, 2 * MiB},
      {10 * GiB, 2 * MiB},
      {std::uint64_t{1} << 60, 2 * MiB},
  };
  for (auto [size, block_size] : cases) {
    EXPECT_EQ(FileUtil::gcid_block_size(size), block_size) << size;
  }
}

TEST(ContentIds, MatchIndependentDigestsAroundEveryBoundary) {
  Temp_Dir dir;
  // The sizes sit on both sides of each change: 60 bytes, where a CID begins; 20480, the length of
  // a CID sample; 61440, three samples; 256 KiB, one block; and 128, 256 and 512 MiB, after which
  // the block size doubles.
  const std::uint64_t sizes[] = {
      0,         1,         59,        60,        61,         20479,          20480,
      20481,     40960,     61439,     61440,     61441,      256 * KiB - 1,  256 * KiB,
      256 * KiB + 1,        512 * KiB,            128 * MiB,  128 * MiB + 1,  256 * MiB,
      256 * MiB + 1,        512 * MiB,            512 * MiB + 1,
  };
  std::uint32_t seed = 1;
  for (std::uint64_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    std::string path = dir.file("f" + std::to_string(size));
    // A new seed for each size gives the files different contents, so an id kept from an earlier
    // file would not match.
    make_test_file(path, size, seed++);
    Python_Ids expected = python_ids(path);
    ASSERT_EQ(expected.size, size);
    expect_ids_match(path, expected);
    // Removed at once, since together the files would take about 1.75 GiB.
    std::filesystem::remove(path);
  }
}

TEST(ContentIds, SparseFileOver4GiBKeepsItsFullSizeInIdsAndFilledRecord) {
  Temp_Dir dir;
  // Cut to 32 bits this size would be 300001, which makes two blocks of 256 KiB. The right count
  // is 2048 blocks of 2 MiB and a last one of 300001 bytes, 2049 in all.
  const std::uint64_t size = 4 * GiB + 300001;
  std::string path = dir.file("big.wmv");
  make_test_file(path, size, 77, 2 * MiB);
  Python_Ids expected = python_ids(path);
  ASSERT_EQ(expected.block_count, 2049u);
  expect_ids_match(path, expected);

  // A record without block ids gets them, and the GCID, from the whole file.
  std::uint8_t cid[20] = {1};
  // A made-up GCID that must be gone afterwards: filling in the block ids replaces it with the one
  // computed from the file.
  std::uint8_t hub_gcid[20] = {2};
  std::string record = dir.file("big.qcid");
  // The record starts with no block ids, the full size and the time 99; the last two must survive
  // the filling.
  ASSERT_EQ(FileUtil::write_qcid(record, cid, hub_gcid, nullptr, 0, size, 99), 0);
  ASSERT_TRUE(FileUtil::calc_bcids_into_qcid(path, record));
  // Room for exactly 2049 ids of 20 bytes, 40980 in all.
  std::vector<std::uint8_t> bcids(2049 * 20);
  std::uint32_t len = static_cast<std::uint32_t>(bcids.size());
  ASSERT_TRUE(FileUtil::read_qcid_bcids(record, bcids.data(), len));
  EXPECT_EQ(split_ids(bcids), expected.bcids);
  std::uint8_t read_cid[20], read_gcid[20];
  std::uint64_t read_size = 0, read_time = 0;
  ASSERT_TRUE(FileUtil::read_qcid_ids(record, read_cid, 20, read_gcid, 20, read_size, read_time));
  EXPECT_EQ(hex(read_gcid, 20), expected.gcid);
  EXPECT_EQ(read_size, size);
  EXPECT_EQ(read_time, 99u);
}

TEST(ContentIds, CidOfA10GiBFileSamplesFarIntoTheFile) {
  Temp_Dir dir;
  std::string path = dir.file("huge.rmvb");
  // The second sample starts at a third of the size and the last one 20480 bytes before the end.
  // The second offset is past the signed 32-bit range and the third past the unsigned one, so a
  // narrow offset would read the wrong place.
  make_test_file(path, 10 * GiB, 5, 0);  // samples at 0, 3579139413 and 10737397760
  // Only the CID is asked for, because a GCID would need the whole 10 GiB read.
  Python_Ids expected = python_ids(path, false);
  std::uint8_t cid[20];
  std::uint32_t len = 20;
  ASSERT_EQ(FileUtil::calc_cid(path, cid, len), FileUtil::kDone);
  EXPECT_EQ(hex(cid, 20), expected.cid);
  EXPECT_EQ(expected.block_size, 2 * MiB);
}

TEST(ContentIds, RefusedArgumentsAndUnreadableFilesGiveTheirCodes) {
  Temp_Dir dir;
  std::string file = dir.file("a.rm");
  make_test_file(file, 1000, 3);
  std::uint8_t id[20];
  // One table serves both calc_cid and calc_gcid, which must answer each refusal with the same
  // code.
  struct Case {
    const char* what;
    std::string path;
    std::uint8_t* buffer;
    std::uint32_t len;
    int result;
  } cases[] = {
      {"empty path", "", id, 20, FileUtil::kBadArgument},
      {"no buffer", file, nullptr, 20, FileUtil::kBadArgument},
      {"short buffer", file, id, 19, FileUtil::kBadArgument},
      {"missing file", dir.file("missing.rm"), id, 20, FileUtil::kCannotOpen},
      {"directory", dir.path().string(), id, 20, FileUtil::kCannotOpen},
  };
  for (const Case& c : cases) {
    std::uint32_t len = c.len;
    std::uint32_t count = 0;
    EXPECT_EQ(FileUtil::calc_cid(c.path, c.buffer, len), c.result) << c.what;
    // The length is passed by reference, so it is set again before the second call rather than
    // trusting what the first one left.
    len = c.len;
    EXPECT_EQ(FileUtil::calc_gcid(c.path, c.buffer, len, count), c.result) << c.what;
  }
}

TEST(ContentIds, StopRequestEndsTheGcidBetweenBlocksKeepingWhatWasDone) {
  Temp_Dir dir;
  std::string path = dir.file("three-blocks.wmv");
  // 600000 bytes are two blocks of 262144 and a last one of 75712.
  make_test_file(path, 600000, 9);
  Python_Ids expected = python_ids(path);
  ASSERT_EQ(expected.block_count, 3u);

  int asked = 0;
  std::uint8_t gcid[20];
  std::uint32_t len = 20;
  std::uint32_t count = 0;
  std::vector<std::uint8_t> bcids;
  // The check says no twice and yes the third time, so two blocks are done and the third is not.
  // Their ids stay in the vector although the call reports a stop.
  EXPECT_EQ(FileUtil::calc_gcid(path, gcid, len, count, &bcids, [&] { return ++asked > 2; }),
            FileUtil::kStopped);
  EXPECT_EQ(split_ids(bcids), std::vector<std::string>(expected.bcids.begin(), expected.bcids.begin() + 2));
}

TEST(ContentIds, GcidAdvancesTheScanProgressOncePerBlock) {
  Temp_Dir dir;
  std::string path = dir.file("three-blocks.wmv");
  make_test_file(path, 600000, 10);
  // The progress is one object for the whole process, so counts left by earlier hashing must be
  // cleared first. The total is set by the caller; calc_gcid only moves the current block on.
  scanstat::instance().reset();
  scanstat::instance().set_total_block(3);
  std::uint8_t gcid[20];
  std::uint32_t len = 20;
  std::uint32_t count = 0;
  ASSERT_EQ(FileUtil::calc_gcid(path, gcid, len, count), FileUtil::kDone);
  std::uint32_t stat;
  std::int32_t filenum, fileindex, total_block, cur_block;
  std::string filepath;
  // The call fills six values, of which the block counts alone matter here.
  scanstat::instance().get_scan_stat(stat, filenum, fileindex, filepath, total_block, cur_block);
  EXPECT_EQ(total_block, 3);
  EXPECT_EQ(cur_block, 3);
}

namespace {

struct Gcid_Result {
  int result = 0;
  std::string gcid;
  std::uint32_t count = 0;
  std::vector<std::string> bcids;
};

// Hashes the file with the given number of threads and collects what came out, also after a stop.
// The pool is shared by the process, so the number holds for whoever hashes meanwhile.
Gcid_Result gcid_with_threads(const std::string& path, unsigned threads, const FileUtil::Stop_Check& stop = {}) {
  Hash_Pool::instance().set_threads(threads);
  Gcid_Result r;
  // Zeroed because a stopped hash may leave it unwritten, and it is turned into text either way.
  std::uint8_t gcid[20] = {};
  std::uint32_t len = 20;
  std::vector<std::uint8_t> bcids;
  r.result = FileUtil::calc_gcid(path, gcid, len, r.count, &bcids, stop);
  r.gcid = hex(gcid, 20);
  r.bcids = split_ids(bcids);
  // Goes back to the largest number, not to the one set before, so that a test run later does not
  // stay on one thread.
  Hash_Pool::instance().set_threads(Hash_Pool::most_threads);
  return r;
}

}  // namespace

// Blocks hashed on several threads give exactly the ids of one thread hashing them in order,
// around the block and window boundaries.
TEST(ContentIds, ParallelHashingEqualsSerial) {
  Temp_Dir dir;
  // In blocks: none, one, eight with the last a byte short, nine, and 257 twice, since 64 MiB + 1
  // has blocks of 256 KiB and 128 MiB + 1 has blocks of 512 KiB.
  const std::uint64_t sizes[] = {0, 1, 2 * MiB - 1, 2 * MiB + 1, 64 * MiB + 1, 128 * MiB + 1};
  std::uint32_t seed = 40;
  for (std::uint64_t size : sizes) {
    SCOPED_TRACE("size " + std::to_string(size));
    const std::string path = dir.file("f" + std::to_string(size));
    make_test_file(path, size, seed++);
    const Gcid_Result serial = gcid_with_threads(path, 1);
    ASSERT_EQ(serial.result, FileUtil::kDone);
    for (unsigned threads : {2u, Hash_Pool::most_threads}) {
      const Gcid_Result parallel = gcid_with_threads(path, threads);
      EXPECT_EQ(parallel.result, FileUtil::kDone) << threads;
      EXPECT_EQ(parallel.gcid, serial.gcid) << threads;
      EXPECT_EQ(parallel.count, serial.count) << threads;
      EXPECT_EQ(parallel.bcids, serial.bcids) << threads;
    }
    std::filesystem::remove(path);
  }
}

// With helpers hashing beside it, a stop still ends the hash between blocks, and what reaches
// the caller is the leading blocks' ids in order.
TEST(ContentIds, ParallelHashingStopsBetweenBlocks) {
  Temp_Dir dir;
  const std::string path = dir.file("512-blocks.wmv");
  make_test_file(path, 128 * MiB, 11);
  const Gcid_Result whole = gcid_with_threads(path, 1);
  // 128 MiB is the largest file with 256 KiB blocks, 512 of them, which leaves plenty undone when
  // the stop comes.
  ASSERT_EQ(whole.bcids.size(), 512u);
  int asked = 0;
  const Gcid_Result stopped = gcid_with_threads(path, Hash_Pool::most_threads, [&] { return ++asked > 0; });
  EXPECT_EQ(stopped.result, FileUtil::kStopped);
  // The first yes is final: the check is not asked again. The counter is a plain int, so the check
  // must not be called from several threads at once.
  EXPECT_EQ(asked, 1);
  // How many blocks were finished depends on the helpers, so only a smaller number is required.
  // The check also keeps the range on the next line inside the whole list.
  ASSERT_LT(stopped.bcids.size(), whole.bcids.size());
  EXPECT_EQ(stopped.bcids, std::vector<std::string>(whole.bcids.begin(), whole.bcids.begin() + stopped.bcids.size()));
}

namespace {

std::string id_hex(const std::array<std::uint8_t, 20>& id) { return hex(id.data(), 20); }

}  // namespace

// Ids hashed ahead on their own thread are the ids of the files, kept until taken once; a file
// that has its ".qcid" record already is not hashed. The media header is looked at as well.
TEST(ContentIdPrefetch, AheadHashesABatchWhileTheCallerGoesOn) {
  Temp_Dir dir;
  const std::string records = dir.file("sysfile");
  std::filesystem::create_directories(records);
  const std::string one = dir.file("one.wmv");
  const std::string three = dir.file("three-blocks.wmv");
  const std::string recorded = dir.file("recorded.wmv");
  make_test_file(one, 300000, 21);
  make_test_file(three, 600000, 22);
  make_test_file(recorded, 300000, 23);
  // The record holds no real ids: that it exists is enough for the file to be left out.
  std::ofstream(FileUtil::make_qcid_path(records, recorded)) << "x";

  Content_Id_Prefetch::Ahead ahead(records + "/");
  ahead.start({one, three, recorded});
  // Waits with no stop check until the batch is through. Taking ids before this would race with
  // the hashing thread.
  ahead.wait({});
  for (const std::string& path : {one, three}) {
    SCOPED_TRACE(path);
    const Python_Ids expected = python_ids(path);
    // take is static and finds the ids by path, not through the object that hashed them.
    std::optional<Content_Id_Prefetch::Ids> ids = Content_Id_Prefetch::take(path);
    ASSERT_TRUE(ids);
    EXPECT_EQ(ids->size, expected.size);
    EXPECT_EQ(id_hex(ids->cid), expected.cid);
    ASSERT_TRUE(ids->has_gcid);
    EXPECT_EQ(id_hex(ids->gcid), expected.gcid);
    EXPECT_EQ(ids->block_count, expected.block_count);
    EXPECT_EQ(split_ids(ids->bcids), expected.bcids);
    // Looked at and found without a length is a result of its own: the flag is set while the
    // length stays empty.
    EXPECT_TRUE(ids->media_inspected);
    EXPECT_FALSE(ids->vod_length) << "random bytes are no media header";
    EXPECT_FALSE(Content_Id_Prefetch::take(path)) << "handed over once";
  }
  EXPECT_FALSE(Content_Id_Prefetch::take(recorded));
}

// Hashed ahead, a file's first block takes up the SHA-1 of the CID's first sample (one open
// serves both): the ids still match the independent digests on each side of the sample's end
// and of the first block's, in one block, in several, and in as many as are hashed at once.
TEST(ContentIdPrefetch, IdsHashedAheadMatchIndependentDigestsAroundTheSharedStart) {
  Temp_Dir dir;
  const std::string records = dir.file("sysfile");
  std::filesystem::create_directories(records);
  // 60 is the smallest size with a CID, and 63 to 65 surround the 64-byte block SHA-1 works in.
  // The last size gives five blocks of the file, the last of them a single byte.
  const std::uint64_t sizes[] = {60, 63, 64, 65, 20479, 20480, 20481, 61441, 256 * KiB, 256 * KiB + 1, 1 * MiB + 1};
  std::vector<std::string> paths;
  std::uint32_t seed = 40;
  for (std::uint64_t size : sizes) {
    paths.push_back(dir.file("f" + std::to_string(size) + ".rm"));
    make_test_file(paths.back(), size, seed++);
  }
  Content_Id_Prefetch::Ahead ahead(records + "/");
  // The files go in as one batch and stay on disk until the end, because the script reads them
  // after the wait.
  ahead.start(paths);
  ahead.wait({});
  for (const std::string& path : paths) {
    SCOPED_TRACE(path);
    const Python_Ids expected = python_ids(path);
    std::optional<Content_Id_Prefetch::Ids> ids = Content_Id_Prefetch::take(path);
    ASSERT_TRUE(ids);
    EXPECT_EQ(id_hex(ids->cid), expected.cid);
    ASSERT_TRUE(ids->has_gcid);
    EXPECT_EQ(id_hex(ids->gcid), expected.gcid);
    EXPECT_EQ(split_ids(ids->bcids), expected.bcids);
  }
}

// A stop asked while the caller waits ends the batch between blocks: a large file's ids are
// not kept half done, and later batches stop at once.
TEST(ContentIdPrefetch, StopWhileWaitingEndsTheBatchBetweenBlocks) {
  Temp_Dir dir;
  const std::string records = dir.file("sysfile");
  std::filesystem::create_directories(records);
  const std::string large = dir.file("512-blocks.wmv");
  make_test_file(large, 128 * MiB, 24);
  Content_Id_Prefetch::Ahead ahead(records + "/");
  ahead.start({large});
  int asked = 0;
  // The check says yes at the first question, while the 512 blocks are still being hashed.
  ahead.wait([&] { return ++asked > 0; });
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(Content_Id_Prefetch::take(large));
  // The same object is started again, and this wait has no stop check, so the ids can be missing
  // only because the earlier stop still holds.
  ahead.start({large});
  ahead.wait({});
  EXPECT_FALSE(Content_Id_Prefetch::take(large));
}
