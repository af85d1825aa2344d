// The file block cache over a real event loop and real files: answers from disk and from
// memory, the end of a file, more blocks asked for than the pool holds, read errors, and the
// release that shutdown calls.
#include "platform/proactor/proactor.h"
#include "tessera/catalogue/file_system.h"
#include "tests/tessera/catalogue_support/test_files.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <thread>
#include <utility>

using namespace catalogue_test;

namespace {

struct Answer {
  std::string bytes;
  int error;
  std::thread::id thread;
  const ACE_Message_Block* block;
};

class Recorder : public NLib::File_Data_Requester {
 public:
  void on_file_data(const NLib::File_Data_Answer& a) override {
    answers.push_back({std::string(a.block->rd_ptr(), a.length), a.error, std::this_thread::get_id(), a.block});
  }
  // The answer into the given block; reads from disk run on a pool, so answers to different
  // blocks may come in any order.
  const Answer* answer_for(const ACE_Message_Block* block) const {
    for (const Answer& a : answers) {
      if (a.block == block) return &a;
    }
    return nullptr;
  }
  std::vector<Answer> answers;
};

class Block_Cache : public ::testing::Test {
 protected:
  void SetUp() override {
    content = random_bytes(10000, 11);
    const std::string path = dir.file("media.rm");
    write_file(path, content);
    fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
  }
  void TearDown() override {
    cache.release();
    ::close(fd);
  }
  // Asks for a range and runs the loop until everything asked for is answered.
  void ask(std::uint64_t offset, std::uint32_t length, ACE_HANDLE file = ACE_INVALID_HANDLE) {
    blocks.push_back(std::make_unique<ACE_Message_Block>(length));
    ASSERT_EQ(cache.request(file == ACE_INVALID_HANDLE ? fd : file, recorder, *blocks.back(), offset, length), 0);
  }
  bool settle() {
    for (int i = 0; i < 2000 && recorder.answers.size() < blocks.size(); ++i) {
      ACE_Time_Value t(0, 1000);
      loop.run_event_loop(t);
      loop.reset_event_loop();
    }
    return recorder.answers.size() == blocks.size();
  }

  Temp_Dir dir;
  std::string content;
  int fd = -1;
  proactor::Proactor loop;
  NLib::File_System cache{&loop};
  Recorder recorder;
  std::vector<std::unique_ptr<ACE_Message_Block>> blocks;
};

}  // namespace

TEST_F(Block_Cache, NothingIsAnsweredBeforeItIsConfigured) {
  ACE_Message_Block mb(10);
  EXPECT_EQ(cache.request(fd, recorder, mb, 0, 10), -1);
  EXPECT_FALSE(cache.configure(0, 4));
  ASSERT_TRUE(cache.configure(4096, 4));
  EXPECT_FALSE(cache.configure(4096, 4));
  EXPECT_EQ(cache.request(fd, recorder, mb, 0, 0), -1);
}

TEST_F(Block_Cache, RangesAreAnsweredOnTheLoopFromDiskThenFromMemory) {
  ASSERT_TRUE(cache.configure(4096, 4));
  const struct {
    std::uint64_t offset;
    std::uint32_t length;
    std::string expect;
  } cases[] = {
      {100, 50, content.substr(100, 50)},
      {120, 10, content.substr(120, 10)},    // the same block again
      {4000, 500, content.substr(4000, 96)}, // still the first block, cut at its end
      {9000, 4096, content.substr(9000)},    // the last block ends with the file
      {20000, 10, ""},                       // past the end
  };
  for (const auto& c : cases) ask(c.offset, c.length);
  EXPECT_TRUE(recorder.answers.empty());  // never from inside the request
  ASSERT_TRUE(settle());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const Answer* answer = recorder.answer_for(blocks[i].get());
    ASSERT_NE(answer, nullptr) << i;
    EXPECT_EQ(answer->error, 0) << i;
    EXPECT_EQ(answer->bytes, cases[i].expect) << i;
    EXPECT_EQ(answer->thread, std::this_thread::get_id());
  }
  EXPECT_EQ(cache.hits(), 2u);
  EXPECT_EQ(cache.requests(), 5u);
}

TEST_F(Block_Cache, APoolSmallerThanTheFileTakesOverIdleBlocks) {
  ASSERT_TRUE(cache.configure(1024, 2));
  for (std::uint64_t offset = 0; offset < content.size(); offset += 1024) {
    ask(offset, 1024);
    ASSERT_TRUE(settle());
  }
  std::string whole;
  for (const Answer& a : recorder.answers) {
    EXPECT_EQ(a.error, 0);
    whole += a.bytes;
  }
  EXPECT_EQ(whole, content);
}

TEST_F(Block_Cache, ReadErrorsReachTheRequester) {
  ASSERT_TRUE(cache.configure(1024, 2));
  const int closed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(closed);
  ask(0, 10, closed);
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.answers[0].error, EBADF);
  EXPECT_TRUE(recorder.answers[0].bytes.empty());
  // The failed block holds nothing: the next request reads again.
  ask(0, 10);
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.answers[1].bytes, content.substr(0, 10));
}

TEST_F(Block_Cache, ReleaseCancelsWhatWaitsAndEmptiesTheCache) {
  ASSERT_TRUE(cache.configure(1024, 8));
  for (int i = 0; i < 8; ++i) ask(static_cast<std::uint64_t>(i) * 1024, 16);
  cache.release();
  ASSERT_EQ(recorder.answers.size(), 8u);
  for (const Answer& a : recorder.answers) EXPECT_EQ(a.error, ECANCELED);
  EXPECT_FALSE(cache.configured());
  // Reads that were under way finish into the blocks they kept, and are then dropped.
  for (int i = 0; i < 50; ++i) {
    ACE_Time_Value t(0, 1000);
    loop.run_event_loop(t);
    loop.reset_event_loop();
  }
  EXPECT_EQ(recorder.answers.size(), 8u);
  ASSERT_TRUE(cache.configure(1024, 1));  // and it can be set up again
  ask(5000, 10);
  ASSERT_TRUE(settle());
  EXPECT_EQ(recorder.answers.back().bytes, content.substr(5000, 10));
}

namespace {

// A requester that acts from inside its answer, as a session that asks on or shuts down does.
class Acting_Requester : public NLib::File_Data_Requester {
 public:
  explicit Acting_Requester(std::function<void()> act) : act_(std::move(act)) {}
  void on_file_data(const NLib::File_Data_Answer& a) override {
    answers.push_back({std::string(a.block->rd_ptr(), a.length), a.error, std::this_thread::get_id(), a.block});
    if (act_) std::exchange(act_, nullptr)();
  }
  std::vector<Answer> answers;

 private:
  std::function<void()> act_;
};

}  // namespace

TEST_F(Block_Cache, ARequestFromAnAnswerLeavesTheBlockToItsOtherRequests) {
  ASSERT_TRUE(cache.configure(1024, 1));
  ACE_Message_Block first(10), later(10);
  // On its answer the first requester asks for another block; the one block of the pool still
  // has the second request to answer.
  Acting_Requester asks_on([&] {
    blocks.push_back(std::make_unique<ACE_Message_Block>(10));
    ASSERT_EQ(cache.request(fd, recorder, *blocks.back(), 5000, 10), 0);
  });
  ASSERT_EQ(cache.request(fd, asks_on, first, 0, 10), 0);
  blocks.push_back(std::make_unique<ACE_Message_Block>(10));
  ASSERT_EQ(cache.request(fd, recorder, *blocks.back(), 100, 10), 0);
  ASSERT_TRUE(settle());
  ASSERT_EQ(asks_on.answers.size(), 1u);
  EXPECT_EQ(asks_on.answers[0].bytes, content.substr(0, 10));
  const Answer* second = recorder.answer_for(blocks[0].get());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(second->error, 0);
  EXPECT_EQ(second->bytes, content.substr(100, 10));
  // The block was busy when asked for: refused, not served from a block in use.
  const Answer* refused = recorder.answer_for(blocks[1].get());
  ASSERT_NE(refused, nullptr);
  EXPECT_EQ(refused->error, EBUSY);
}

TEST_F(Block_Cache, AReleaseFromAnAnswerCancelsTheOthersOnce) {
  ASSERT_TRUE(cache.configure(1024, 2));
  ask(0, 10);
  ask(1024, 10);
  ASSERT_TRUE(settle());
  recorder.answers.clear();
  blocks.clear();
  // Both blocks are held now: the next two requests are answered in one delivery, and the
  // first answer releases the cache.
  ACE_Message_Block mb(10);
  Acting_Requester releases([&] { cache.release(); });
  ASSERT_EQ(cache.request(fd, releases, mb, 0, 10), 0);
  ask(1024, 10);
  ASSERT_TRUE(settle());
  ASSERT_EQ(releases.answers.size(), 1u);
  EXPECT_EQ(releases.answers[0].bytes, content.substr(0, 10));
  for (int i = 0; i < 20; ++i) {
    ACE_Time_Value t(0, 1000);
    loop.run_event_loop(t);
    loop.reset_event_loop();
  }
  ASSERT_EQ(recorder.answers.size(), 1u);
  EXPECT_EQ(recorder.answers[0].error, ECANCELED);
  EXPECT_FALSE(cache.configured());
}
