// The block cache over real files. Most cases use a reader that the test completes itself, so
// the order of reads, failures and deliveries is the test's; the last ones read through the
// event loop's file readers (O_DIRECT where the file system takes it).
#include "cache_fixture.h"
#include "tests/support/captured_log.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>

using namespace cachetest;

TEST_F(Cache, ARequestIsCutAtItsBlocksEndAndItsNextPieceComesInTheSameRead) {
  Session s;
  ASSERT_EQ(s.ask(fs, handles[1], 5000, 10000), 0);
  ASSERT_EQ(reader->reads.size(), 1u);
  EXPECT_EQ(reader->reads[0].offset, 0u);
  EXPECT_EQ(reader->reads[0].bytes, 2 * block);
  EXPECT_EQ(reader->reads[0].blocks.size(), 2u);
  reader->complete();
  until_delivered(s);
  EXPECT_EQ(s.got[0].bytes, block - 5000);
  EXPECT_EQ(s.got[0].data, slice(1, 5000, block - 5000));
  // The session asks again for the rest: already read.
  ASSERT_EQ(s.ask(fs, handles[1], block, 10000 - (block - 5000)), 0);
  until_delivered(s, 2);
  EXPECT_EQ(s.got[1].data, slice(1, block, 10000 - (block - 5000)));
  EXPECT_EQ(reader->started, 1);
  EXPECT_EQ(fs.stat().req_bytes, 10000u);
  EXPECT_EQ(fs.stat().load_bytes, 2 * block);
  EXPECT_EQ(fs.stat().resp_bytes, 10000u);
  // Each block read counts as a read.
  EXPECT_EQ(fs.stat().total_ios, 2u);
  EXPECT_EQ(fs.stat().load_blocks, 2u);
}

TEST_F(Cache, AReadOfSeveralPiecesStopsAtAHeldPieceAndAtTheLastBlockToBeHad) {
  Session held, s;
  load(held, 2, 2);
  ASSERT_EQ(s.ask(fs, handles[2], 0, 4 * block), 0);
  ASSERT_EQ(reader->reads.size(), 1u);
  EXPECT_EQ(reader->reads[0].bytes, 2 * block);  // pieces 0 and 1; piece 2 is cached
  reader->complete();
  until_delivered(s);
  // Seven blocks viewed: a miss that asks for two pieces gets the eighth only.
  held.keep_views = true;
  for (std::uint64_t k = 0; k < 3; ++k) {
    ASSERT_EQ(held.ask(fs, handles[2], k * block, 10), 0);
    until_delivered(held, k + 2);
  }
  for (std::uint64_t k = 0; k < 4; ++k) load(held, 1, k);
  Session late;
  ASSERT_EQ(late.ask(fs, handles[3], 0, 2 * block), 0);
  ASSERT_EQ(reader->reads.size(), 1u);
  EXPECT_EQ(reader->reads[0].bytes, block);
  reader->complete();
  until_delivered(late);
  EXPECT_EQ(late.got[0].data, slice(3, 0, block));
}

TEST_F(Cache, ThePiecesOfOneReadNeverEvictEachOther) {
  // Six blocks, one freed per eviction: each piece of the read below takes an eviction.
  fs.close();
  open_cache(fs, loop, dir.file("published"), files, block, 6);
  for (auto& f : files) handles[f.gcid] = fs.find_file(id(f.gcid), f.size);
  // b and c read by two sessions each, so that the blocks of a (one reader) rank first.
  Session b1, b2, c1, c2;
  for (std::uint64_t k = 0; k < 4; ++k) load(b1, 2, k);
  for (std::uint64_t k = 0; k < 2; ++k) load(c1, 3, k);
  ASSERT_EQ(b2.ask(fs, handles[2], 0, 10), 0);
  ASSERT_EQ(c2.ask(fs, handles[3], 0, 10), 0);
  until_delivered(b2);
  until_delivered(c2);
  Session next;
  ASSERT_EQ(next.ask(fs, handles[1], 0, 3 * block), 0);
  ASSERT_EQ(reader->reads.size(), 1u);
  const auto& read = reader->reads[0];
  std::vector<std::ptrdiff_t> indexes;
  for (ACE_Message_Block* b : read.blocks) indexes.push_back(read.index + (b->base() - read.blocks[0]->base()) / block);
  EXPECT_EQ(indexes, (std::vector<std::ptrdiff_t>{0, 1, 2}));
  EXPECT_EQ(fs.stat().discard_blocks, 3u);
  reader->complete();
  for (std::uint64_t k = 0; k < 3; ++k) {
    ASSERT_EQ(next.ask(fs, handles[1], k * block, block), 0);
    until_delivered(next, k + 1);
    EXPECT_EQ(next.got[k].data, slice(1, k * block, block));
  }
  EXPECT_EQ(reader->started, 7);
}

TEST_F(Cache, AFailedReadOfSeveralPiecesFreesEveryBlockAndPiecesPastTheEndAreNotKept) {
  Session s;
  ASSERT_EQ(s.ask(fs, handles[2], 0, 3 * block), 0);
  reader->complete(0, EIO);
  until_delivered(s);
  EXPECT_EQ(s.got[0].error, static_cast<std::uint32_t>(EIO));
  // Nothing of that read stays: each piece is read again.
  ASSERT_EQ(s.ask(fs, handles[2], 2 * block, 10), 0);
  EXPECT_EQ(reader->reads.size(), 1u);
  reader->complete();
  until_delivered(s, 2);
  // A request reaching past a file's end (sessions send none) keeps only what was read.
  ASSERT_EQ(s.ask(fs, handles[3], block, 3 * block), 0);
  EXPECT_EQ(reader->reads.back().bytes, 3 * block);
  reader->complete();
  until_delivered(s, 3);
  EXPECT_EQ(s.got[2].data, slice(3, block, block));
  EXPECT_EQ(fs.stat().load_bytes, block + block);
  Session past;
  ASSERT_EQ(past.ask(fs, handles[3], 2 * block, 10), 0);
  EXPECT_EQ(reader->reads.size(), 1u);  // not held: read again, and found past the end
  reader->complete();
  until_delivered(past);
  EXPECT_EQ(past.got[0].error, static_cast<std::uint32_t>(File_System::past_end_error));
}

TEST_F(Cache, RequestsForALoadingBlockShareItsReadAndACachedBlockNeedsNone) {
  Session s1, s2, s3;
  ASSERT_EQ(s1.ask(fs, handles[2], block + 10, 100), 0);
  ASSERT_EQ(s2.ask(fs, handles[2], block + 500, 100), 0);
  EXPECT_EQ(reader->started, 1);
  reader->complete();
  until_delivered(s1);
  until_delivered(s2);
  EXPECT_EQ(s1.got[0].data, slice(2, block + 10, 100));
  EXPECT_EQ(s2.got[0].data, slice(2, block + 500, 100));
  ASSERT_EQ(s3.ask(fs, handles[2], block + 1000, 100), 0);
  EXPECT_TRUE(s3.got.empty());  // never from inside the request
  until_delivered(s3);
  EXPECT_EQ(s3.got[0].data, slice(2, block + 1000, 100));
  EXPECT_EQ(reader->started, 1);
  EXPECT_EQ(fs.stat().total_ios, 1u);
  EXPECT_EQ(fs.stat().load_blocks, 1u);
}

TEST_F(Cache, TheShortLastBlockNeverYieldsBytesPastTheFilesEnd) {
  Session s;
  load(s, 1, 3);
  EXPECT_EQ(s.got[0].bytes, block / 2);
  EXPECT_EQ(s.got[0].data, slice(1, block * 3, block / 2));
  const struct {
    std::uint64_t position;
    std::uint32_t bytes;
    std::uint32_t error;
  } cases[] = {
      {block * 3 + 100, block / 2 - 100, 0},
      {block * 3 + block / 2 - 1, 1, 0},
      {block * 3 + block / 2, 0, File_System::past_end_error},
      {block * 3 + block / 2 + 10, 0, File_System::past_end_error},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.position);
    const std::size_t before = s.got.size();
    ASSERT_EQ(s.ask(fs, handles[1], c.position, block), 0);
    until_delivered(s, before + 1);
    EXPECT_EQ(s.got.back().bytes, c.bytes);
    EXPECT_EQ(s.got.back().error, c.error);
    EXPECT_EQ(s.got.back().data, slice(1, c.position, c.bytes));
  }
  EXPECT_EQ(reader->started, 1);
}

TEST_F(Cache, WithEveryBlockViewedAMissFailsAndFreesNothing) {
  Session s;
  s.keep_views = true;
  for (std::uint64_t k = 0; k < 4; ++k) load(s, 1, k);
  for (std::uint64_t k = 0; k < 4; ++k) load(s, 2, k);
  Session late;
  errno = 0;
  EXPECT_EQ(late.ask(fs, handles[3], 0, 100), -1);
  EXPECT_EQ(errno, File_System::no_block_error);
  EXPECT_EQ(fs.stat().discard_blocks, 0u);
  // A block a request waits on is not free either.
  for (ACE_Message_Block* v : s.views) v->release();
  s.views.clear();
  Session waiting;
  ASSERT_EQ(waiting.ask(fs, handles[3], 0, 100), 0);
  EXPECT_EQ(fs.stat().discard_blocks, 2u);
}

TEST_F(Cache, AMissOnAFullIdleCacheFreesTheLowestBlocksAndReusesThemInOrder) {
  Session s;
  for (std::uint64_t k = 0; k < 4; ++k) load(s, 1, k);
  for (std::uint64_t k = 0; k < 4; ++k) load(s, 2, k);
  fs.cancel_request(s.request);  // no file is being read now
  Session next;
  ASSERT_EQ(next.ask(fs, handles[3], 0, 100), 0);
  EXPECT_EQ(reader->reads.back().index, 0u);
  EXPECT_EQ(fs.stat().discard_blocks, 2u);
  reader->complete();
  until_delivered(next);
  ASSERT_EQ(next.ask(fs, handles[3], block, 100), 0);
  EXPECT_EQ(reader->reads.back().index, 1u);
  EXPECT_EQ(fs.stat().discard_blocks, 2u);
  // The freed blocks held a's first pieces: asking for one reads it again.
  reader->complete();
  until_delivered(next, 2);
  Session again;
  ASSERT_EQ(again.ask(fs, handles[1], 0, 100), 0);
  EXPECT_EQ(reader->reads.size(), 1u);
}

TEST_F(Cache, BlocksOfTheBusierFileOutliveThoseOfTheLessReadOne) {
  // b, read by three sessions, takes blocks 0 to 3; a, read by one, blocks 4 to 7.
  Session b1, b2, b3, a1;
  for (std::uint64_t k = 0; k < 4; ++k) load(b1, 2, k);
  ASSERT_EQ(b2.ask(fs, handles[2], 0, 10), 0);
  ASSERT_EQ(b3.ask(fs, handles[2], 0, 10), 0);
  until_delivered(b2);
  until_delivered(b3);
  for (std::uint64_t k = 0; k < 4; ++k) load(a1, 1, k);
  EXPECT_EQ(fs.stat().current_read_files, 2u);
  Session c;
  ASSERT_EQ(c.ask(fs, handles[3], 0, 100), 0);
  EXPECT_EQ(reader->reads.back().index, 4u);
  // b's blocks are all still cached: no read for them.
  for (std::uint64_t k = 0; k < 4; ++k) ASSERT_EQ(b2.ask(fs, handles[2], k * block, 10), 0);
  EXPECT_EQ(reader->reads.size(), 1u);
}

TEST_F(Cache, AFailedReadFreesItsBlockAndTheNextRequestReadsAgain) {
  Session s;
  ASSERT_EQ(s.ask(fs, handles[1], 0, 100), 0);
  reader->complete(0, EIO);
  until_delivered(s);
  EXPECT_EQ(s.got[0].bytes, 0u);
  EXPECT_EQ(s.got[0].error, static_cast<std::uint32_t>(EIO));
  EXPECT_EQ(s.head.cont(), nullptr);
  // A read that cannot even start ends the same way.
  reader->refuse = EMFILE;
  ASSERT_EQ(s.ask(fs, handles[1], 0, 100), 0);
  until_delivered(s, 2);
  EXPECT_EQ(s.got[1].error, static_cast<std::uint32_t>(EMFILE));
  reader->refuse = 0;
  load(s, 1, 0);
  EXPECT_EQ(s.got[2].data, slice(1, 0, block));
  EXPECT_EQ(fs.stat().current_ios, 0u);
}

TEST_F(Cache, AFailedBlockReusedBeforeTheDeliveryHandsEachRequestOnlyItsOwnResult) {
  Session failing, other;
  ASSERT_EQ(failing.ask(fs, handles[1], 0, 100), 0);
  reader->complete(0, EIO);
  // Before the loop turns, the freed block is taken for another piece, which reads fine.
  ASSERT_EQ(other.ask(fs, handles[1], block, 100), 0);
  EXPECT_EQ(reader->reads.back().index, 0u);
  reader->complete();
  until_delivered(failing);
  until_delivered(other);
  ASSERT_EQ(failing.got.size(), 1u);
  EXPECT_EQ(failing.got[0].error, static_cast<std::uint32_t>(EIO));
  EXPECT_EQ(failing.got[0].data, "");
  ASSERT_EQ(other.got.size(), 1u);
  EXPECT_EQ(other.got[0].error, 0u);
  EXPECT_EQ(other.got[0].data, slice(1, block, 100));
}

TEST_F(Cache, ACancelledRequestGetsNothingAndItsBlockStaysCached) {
  Session cancelled, kept;
  ASSERT_EQ(cancelled.ask(fs, handles[2], 0, 100), 0);
  ASSERT_EQ(kept.ask(fs, handles[2], 0, 100), 0);
  fs.cancel_request(cancelled.request);
  reader->complete();
  until_delivered(kept);
  EXPECT_TRUE(cancelled.got.empty());
  ASSERT_EQ(cancelled.ask(fs, handles[2], 200, 100), 0);
  until_delivered(cancelled);
  EXPECT_EQ(cancelled.got[0].data, slice(2, 200, 100));
  EXPECT_EQ(reader->started, 1);
}

TEST_F(Cache, ABlockEvictedAndReloadingBeforeItsDeliveryGivesItsNewWaiterOnlyTheNewPiece) {
  Session s;
  for (std::uint64_t k = 0; k < 4; ++k) load(s, 1, k);
  for (std::uint64_t k = 0; k < 4; ++k) load(s, 2, k);
  // A hit on block 0 schedules its delivery; the request is withdrawn before it runs.
  ASSERT_EQ(s.ask(fs, handles[1], 0, 100), 0);
  fs.cancel_request(s.request);
  Session next;
  ASSERT_EQ(next.ask(fs, handles[3], 0, 100), 0);
  ASSERT_EQ(reader->reads.back().index, 0u);
  kxtest::run_loop_until(loop, [&] { return !next.got.empty(); }, std::chrono::seconds(1));
  EXPECT_TRUE(next.got.empty());
  reader->complete();
  until_delivered(next);
  EXPECT_EQ(next.got[0].data, slice(3, 0, 100));
  EXPECT_EQ(s.got.size(), 8u);
}

TEST_F(Cache, FindFileOpensOncePerGcidAndFollowsTheCurrentCatalogue) {
  kxtest::Captured_Log log("File_System");
  EXPECT_GE(handles[1], 0);
  EXPECT_EQ(fs.find_file(id(1), files[0].size), handles[1]);
  EXPECT_EQ(fs.stat().total_active_files, 3u);
  // Open already, but asked for with another size: refused, and the handle stays.
  EXPECT_EQ(fs.find_file(id(1), files[0].size + 1), -1);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL,
                      "file with cid: [A0A1A2A3A4A5A6A7A8A9AAABACADAEAFB0B1B201 ] not find!!!!!!!!!!!!!!"));
  EXPECT_EQ(fs.find_file(id(9), 10), -1);
  EXPECT_EQ(fs.find_file("short", 10), -1);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "file with cid: [73686F7274 ] not find"));
  // Unpublished since: refused though its handle is open.
  ASSERT_TRUE(fstest::write_published(dir.file("published"), {}));
  ASSERT_GE(fs.file_manager()->update_published_movies(), 0);
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return fs.file_manager()->resources().empty(); }));
  EXPECT_EQ(fs.find_file(id(1), files[0].size), -1);
  EXPECT_EQ(::fcntl(handles[1], F_GETFD), FD_CLOEXEC);
}

TEST_F(Cache, ResetStatKeepsTheCurrentFigures) {
  Session s;
  ASSERT_EQ(s.ask(fs, handles[1], 0, 100), 0);
  fs.reset_stat();
  EXPECT_EQ(fs.stat().req_bytes, 0u);
  EXPECT_EQ(fs.stat().total_files, 3u);
  EXPECT_EQ(fs.stat().total_active_files, 3u);
  EXPECT_EQ(fs.stat().current_read_files, 1u);
  EXPECT_EQ(fs.stat().current_ios, 1u);
  EXPECT_EQ(fs.stat().max_ios, 1u);
}

// Through the event loop's file readers.
TEST(Cache_Reads, PiecesAtAndBeyondFourGiBOfASparseFile) {
  kxtest::Temp_Dir dir{"conveyor-cache"};
  const std::string path = dir.file("big.wmv");
  constexpr std::uint64_t size = 5ull << 30;
  const std::uint64_t at = (4ull << 30) + 131072 * 3 + 12345;
  const std::string piece = pattern(100, 'q');
  {
    int fd = ::open(path.c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
    ASSERT_EQ(::pwrite(fd, piece.data(), piece.size(), static_cast<off_t>(at)), 100);
    ::close(fd);
  }
  proactor::Proactor loop;
  File_System fs(&loop);
  open_cache(fs, loop, dir.file("published"), {{path, 7, size}}, 131072, 16);
  const int fd = fs.find_file(id(7), size);
  ASSERT_GE(fd, 0);
  Session s;
  ASSERT_EQ(s.ask(fs, fd, at, 100), 0);
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return !s.got.empty(); }));
  EXPECT_EQ(s.got[0].error, 0u);
  EXPECT_EQ(s.got[0].data, piece);
  ASSERT_EQ(s.ask(fs, fd, size - 10, 100), 0);  // the last bytes of the file
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return s.got.size() == 2; }));
  EXPECT_EQ(s.got[1].bytes, 10u);
  EXPECT_EQ(s.got[1].data, std::string(10, '\0'));
  fs.close();
}

TEST(Cache_Reads, ShortLastBlocksAndReadsOfSeveralBlocksOnEveryFileSystem) {
  // The test folder (O_DIRECT on ext4 and most disks) and a memory file system.
  std::vector<std::string> folders = {""};
  if (std::filesystem::is_directory("/dev/shm")) folders.push_back("/dev/shm");
  for (const std::string& folder : folders) {
    SCOPED_TRACE(folder.empty() ? "test folder" : folder);
    kxtest::Temp_Dir dir{"conveyor-cache"};
    const std::string path = folder.empty() ? dir.file("a.rm") : folder + "/conveyor-cache-test-" + std::to_string(::getpid());
    const std::string bytes = pattern(131072 * 2 + 777, 'z');
    std::ofstream(path, std::ios::binary) << bytes;
    proactor::Proactor loop;
    File_System fs(&loop);
    open_cache(fs, loop, dir.file("published"), {{path, 1, bytes.size()}}, 131072, 16, 4);
    const int fd = fs.find_file(id(1), bytes.size());
    ASSERT_GE(fd, 0);
    // The whole file in one read, into three blocks; then each piece from the cache.
    Session whole;
    ASSERT_EQ(whole.ask(fs, fd, 0, bytes.size()), 0);
    ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return !whole.got.empty(); }));
    EXPECT_EQ(whole.got[0].data, bytes.substr(0, 131072));
    EXPECT_EQ(fs.stat().load_bytes, bytes.size());
    std::vector<Session> sessions(3);
    for (std::size_t k = 0; k < 3; ++k) ASSERT_EQ(sessions[k].ask(fs, fd, k * 131072, 131072), 0);
    ASSERT_TRUE(kxtest::run_loop_until(loop, [&] {
      return std::all_of(sessions.begin(), sessions.end(), [](const Session& s) { return !s.got.empty(); });
    }));
    for (std::size_t k = 0; k < 3; ++k) {
      EXPECT_EQ(sessions[k].got[0].error, 0u);
      EXPECT_EQ(sessions[k].got[0].data, bytes.substr(k * 131072, 131072));
    }
    EXPECT_EQ(fs.stat().load_bytes, bytes.size());
    fs.close();
    if (!folder.empty()) std::filesystem::remove(path);
  }
}

TEST(Cache_Reads, CloseWhileReadsRunDeliversNothingAndReopens) {
  kxtest::Temp_Dir dir{"conveyor-cache"};
  const std::string path = dir.file("a.rm");
  const std::string bytes = pattern(131072 * 64, 'k');
  std::ofstream(path, std::ios::binary) << bytes;
  proactor::Proactor loop;
  File_System fs(&loop);
  open_cache(fs, loop, dir.file("published"), {{path, 1, bytes.size()}}, 131072, 32, 8);
  int fd = fs.find_file(id(1), bytes.size());
  // Each read takes two blocks: the cache's sixteen reads are under way or queued when it closes.
  std::vector<Session> sessions(16);
  for (std::size_t k = 0; k < sessions.size(); ++k) ASSERT_EQ(sessions[k].ask(fs, fd, k * 2 * 131072, 2 * 131072), 0);
  fs.close();
  EXPECT_FALSE(fs.is_open());
  kxtest::run_loop_until(loop, [] { return false; }, std::chrono::seconds(1));
  for (const Session& s : sessions) EXPECT_TRUE(s.got.empty());
  open_cache(fs, loop, dir.file("published"), {{path, 1, bytes.size()}}, 131072, 32, 8);
  fd = fs.find_file(id(1), bytes.size());
  ASSERT_EQ(sessions[0].ask(fs, fd, 131072 * 5, 1000), 0);
  ASSERT_TRUE(kxtest::run_loop_until(loop, [&] { return !sessions[0].got.empty(); }));
  EXPECT_EQ(sessions[0].got[0].data, bytes.substr(131072 * 5, 1000));
}
