// Datagram writes and file reads on the reader pool.
#include "loopback.h"

#include "platform/proactor/asynch_read_file.h"
#include "platform/proactor/asynch_write_dgram.h"
#include "platform/proactor/proactor.h"
#include "tests/support/loopback_sockets.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

using looptest::Fd;
using looptest::run_for;
using looptest::run_until;
using proactor::Proactor;

namespace {

// Keeps one (error, bytes) pair per completion, so the vector's size tells how many sends have
// been reported and an empty vector means that none has.
struct Dgram_Recorder : proactor::Handler {
  std::vector<std::pair<int, std::size_t>> sends;  // (error, bytes)
  void handle_write_dgram(const proactor::Write_Dgram_Result& r) override {
    sends.emplace_back(r.error(), r.bytes_transferred());
  }
};

// A UDP socket bound to a free loopback port; `address` gets where it listens.
Fd bound_receiver(sockaddr_in& address) {
  Fd receiver(::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  address = kxtest::loopback_address();
  // A failed bind comes back as descriptor -1, which each caller catches with ASSERT_GE before
  // using the address.
  if (::bind(receiver.get(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) return Fd(-1);
  // The kernel picks the port during bind, so the address is read back here; without this the
  // tests would not know where to send.
  socklen_t len = sizeof address;
  ::getsockname(receiver.get(), reinterpret_cast<sockaddr*>(&address), &len);
  return receiver;
}

}  // namespace

// One recv returns at most one datagram. For the chain the expected 5 + 42 + 5 = 52 bytes must
// therefore arrive together; a send per block would yield just "head:" and fail the comparison.
TEST(ProactorDgram, SendsTheChainAsOneDatagram) {
  struct Case {
    const char* name;
    std::vector<std::string> blocks;
  };
  const Case cases[] = {
      {"one block", {"ping-datagram"}},
      {"chain of blocks", {"head:", std::string(42, 'p'), ":tail"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proactor p;
    sockaddr_in a{};
    Fd receiver = bound_receiver(a);
    ASSERT_GE(receiver.get(), 0);
    Fd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));

    Dgram_Recorder h;
    proactor::Asynch_Write_Dgram writer;
    ASSERT_EQ(writer.open(h, sender.get(), nullptr, &p), 0);
    std::vector<std::unique_ptr<ACE_Message_Block>> blocks;
    std::string all;
    for (const std::string& b : c.blocks) {
      blocks.push_back(std::make_unique<ACE_Message_Block>(b.size()));
      blocks.back()->copy(b.data(), b.size());
      // Links the previous block to the new one. The link is a plain pointer: the vector keeps
      // ownership of every block.
      if (blocks.size() > 1) blocks[blocks.size() - 2]->cont(blocks.back().get());
      all += b;
    }
    // Starts at a value that neither case can produce (13 and 52 bytes), so the check below proves
    // that send wrote it.
    std::size_t at_once = 99;
    // sin_port is in network byte order while ACE_INET_Addr takes the port in host order, hence
    // the ntohs.
    ASSERT_EQ(writer.send(blocks[0].get(), at_once, 0, ACE_INET_Addr(ntohs(a.sin_port), "127.0.0.1")), 0);
    EXPECT_EQ(at_once, all.size());
    EXPECT_TRUE(h.sends.empty());  // delivered by the loop, not inside send
    ASSERT_TRUE(run_until(p, [&] { return h.sends.size() == 1; }));
    EXPECT_EQ(h.sends[0], std::make_pair(0, all.size()));
    // total_length adds up the whole chain, so zero means that the read pointers of all the blocks
    // were moved past what was sent, not just the first one's.
    EXPECT_EQ(blocks[0]->total_length(), 0u);
    std::string got(2048, '\0');
    ssize_t n = ::recv(receiver.get(), got.data(), got.size(), 0);
    // An error from recv becomes an empty string, which then fails the comparison instead of
    // passing a negative size to resize.
    got.resize(n > 0 ? n : 0);
    EXPECT_EQ(got, all);
    // Unlinks the blocks first, so none still points at a neighbour while the vector destroys them
    // one by one.
    for (auto& b : blocks) b->cont(nullptr);
  }
}

// The writer outlives the handler it was opened with. The send must fail at the call itself, with
// ECANCELED and a zero count, since no handler is left to take a completion.
TEST(ProactorDgram, ASendAfterItsHandlerHasGoneIsRefusedAndSendsNothing) {
  Proactor p;
  sockaddr_in a{};
  Fd receiver = bound_receiver(a);
  ASSERT_GE(receiver.get(), 0);
  Fd sender(::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));

  proactor::Asynch_Write_Dgram writer;
  {
    Dgram_Recorder h;
    ASSERT_EQ(writer.open(h, sender.get(), nullptr, &p), 0);
  }
  ACE_Message_Block block(4);
  block.copy("ping", 4);
  std::size_t at_once = 99;
  // Cleared so that a value left by an earlier call can't satisfy the errno check.
  errno = 0;
  EXPECT_EQ(writer.send(&block, at_once, 0, ACE_INET_Addr(ntohs(a.sin_port), "127.0.0.1")), -1);
  EXPECT_EQ(errno, ECANCELED);
  EXPECT_EQ(at_once, 0u);
  // Gives a send that was queued in spite of the refusal time to go out before the socket is
  // checked.
  run_for(p, 20);
  char got[8];
  // The receiver is a blocking socket; without MSG_DONTWAIT the expected outcome, nothing to read,
  // would hang the test.
  EXPECT_EQ(::recv(receiver.get(), got, sizeof got, MSG_DONTWAIT), -1);  // nothing went out
}

// Covers two ways of having no open descriptor: open never called, and open called but refused.
// Both must give EBADF, which tells them apart from the ECANCELED of a vanished handler.
TEST(ProactorDgram, ASendOnAWriterThatNeverOpenedIsRefusedAsClosed) {
  Proactor p;
  sockaddr_in a{};
  Fd receiver = bound_receiver(a);
  ASSERT_GE(receiver.get(), 0);
  Dgram_Recorder h;
  proactor::Asynch_Write_Dgram never_opened;
  proactor::Asynch_Write_Dgram open_failed;
  ASSERT_NE(open_failed.open(h, ACE_INVALID_HANDLE, nullptr, &p), 0);
  ACE_Message_Block block(4);
  block.copy("ping", 4);
  for (proactor::Asynch_Write_Dgram* writer : {&never_opened, &open_failed}) {
    std::size_t at_once = 99;
    errno = 0;
    EXPECT_EQ(writer->send(&block, at_once, 0, ACE_INET_Addr(ntohs(a.sin_port), "127.0.0.1")), -1);
    EXPECT_EQ(errno, EBADF);
    EXPECT_EQ(at_once, 0u);
  }
  run_for(p, 20);
  char got[8];
  EXPECT_EQ(::recv(receiver.get(), got, sizeof got, MSG_DONTWAIT), -1);
  EXPECT_TRUE(h.sends.empty());
}

namespace {

// Stores the thread as well as the result, because the tests check that completions are delivered
// on the loop's thread although the reading is done elsewhere.
struct File_Recorder : proactor::Handler {
  struct Read {
    int error;
    std::size_t bytes;
    std::thread::id thread;
  };
  std::vector<Read> reads;
  void handle_read_file(const proactor::Read_File_Result& r) override {
    reads.push_back({r.error(), r.bytes_transferred(), std::this_thread::get_id()});
  }
};

// Owns a file on disk and a read-only descriptor for it. The name depends only on the process id,
// so two of these alive at once in one process would share a path; each test creates just one.
class Temp_File {
 public:
  explicit Temp_File(const std::string& content) {
    path_ = std::filesystem::temp_directory_path() / ("proactor-file-" + std::to_string(::getpid()));
    // The stream is a temporary, destroyed at the end of this statement, so the content is flushed
    // and closed before the file is opened for reading.
    std::ofstream(path_, std::ios::binary) << content;
    fd_ = Fd(::open(path_.c_str(), O_RDONLY | O_CLOEXEC));
  }
  ~Temp_File() { std::filesystem::remove(path_); }
  int fd() const { return fd_.get(); }

 private:
  std::filesystem::path path_;
  Fd fd_;
};

// Fills n bytes so that a read from a wrong offset shows. The first term alone repeats every 256
// bytes; the second adds one more after every 977, so s[0] is 0 but s[4096] is 4. The whole
// pattern repeats after 977 * 256 = 250112 bytes, so offsets that far apart can't be told apart.
std::string file_pattern(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>(i * 131 + i / 977);
  return s;
}

}  // namespace

TEST(ProactorFile, ReadsAtAnOffsetOnThePoolAndCompletesOnTheLoopThread) {
  const std::size_t size = 1 << 20;
  const std::string content = file_pattern(size);
  struct Case {
    const char* name;
    std::vector<std::size_t> block_sizes;  // one block: read, more: readv over the chain
    std::size_t ask;
    std::uint64_t offset;
    std::size_t expect;
  };
  // The byte count is the smallest of what was asked, what the blocks hold and what the file has
  // left: asking 100 at size - 50 gives 50, and asking 100 with a 64-byte block gives 64. Starting
  // past the end is a success with 0 bytes, not an error.
  const Case cases[] = {
      {"inside the file", {4096}, 100, 10, 100},
      {"scattered over a chain", {4096, 4096, 4096}, 12288, 5000, 12288},
      {"up to the end of the file", {4096}, 100, size - 50, 50},
      {"past the end of the file", {4096}, 100, size + 10, 0},
      {"more than the block holds", {64}, 100, 0, 64},
  };
  Temp_File file(content);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proactor p;
    File_Recorder h;
    proactor::Asynch_Read_File reader;
    ASSERT_EQ(reader.open(h, file.fd(), nullptr, &p), 0);
    std::vector<std::unique_ptr<ACE_Message_Block>> chain;
    for (std::size_t n : c.block_sizes) {
      chain.push_back(std::make_unique<ACE_Message_Block>(n));
      if (chain.size() > 1) chain[chain.size() - 2]->cont(chain.back().get());
    }
    int rc = chain.size() > 1 ? reader.readv(*chain[0], c.ask, c.offset) : reader.read(*chain[0], c.ask, c.offset);
    ASSERT_EQ(rc, 0);
    ASSERT_TRUE(run_until(p, [&] { return h.reads.size() == 1; }));
    EXPECT_EQ(h.reads[0].error, 0);
    EXPECT_EQ(h.reads[0].bytes, c.expect);
    // run_until runs the loop on this thread, so equal ids mean that the handler was called from
    // the loop and not from a reader thread.
    EXPECT_EQ(h.reads[0].thread, std::this_thread::get_id());
    std::string got;
    for (auto& b : chain) got.append(b->rd_ptr(), b->length());
    // substr throws when its start lies beyond the string, so the offset size + 10 is clamped to
    // size, which gives the empty string expected there.
    EXPECT_TRUE(got == content.substr(std::min<std::uint64_t>(c.offset, size), c.expect));
    for (auto& b : chain) b->cont(nullptr);
  }
}

// The 200 reads cover 200 * 4096 = 819200 bytes of a 1048576-byte file, so each one that is not
// cancelled must be full.
TEST(ProactorFile, EveryReadCompletesOnceAfterCancel) {
  Temp_File file(file_pattern(1 << 20));
  Proactor p;
  File_Recorder h;
  proactor::Asynch_Read_File reader;
  ASSERT_EQ(reader.open(h, file.fd(), nullptr, &p), 0);
  constexpr int count = 200;
  std::vector<std::unique_ptr<ACE_Message_Block>> blocks;
  for (int i = 0; i < count; ++i) {
    blocks.push_back(std::make_unique<ACE_Message_Block>(4096));
    ASSERT_EQ(reader.read(*blocks.back(), 4096, static_cast<std::uint64_t>(i) * 4096), 0);
  }
  reader.cancel();
  ASSERT_TRUE(run_until(p, [&] { return h.reads.size() == count; }));
  // Runs on after the last expected completion, so that a read reported twice would push the count
  // over 200.
  run_for(p, 50);
  EXPECT_EQ(h.reads.size(), std::size_t{count});
  for (const auto& r : h.reads) {
    // Cancel races with the reader threads, so either outcome is right for a given read. A
    // mixture, such as ECANCELED with bytes, is not.
    EXPECT_TRUE((r.error == 0 && r.bytes == 4096) || (r.error == ECANCELED && r.bytes == 0));
  }
}

TEST(ProactorFile, ReadsOutstandingWhenTheirHandlerGoesLeaveItsFreedBlocksAlone) {
  // A handler that owns its reader and blocks, as sessions and caches do.
  struct Owning_Reader : proactor::Handler {
    // Refers to a counter in the test, which outlives the owner and can still be checked after the
    // owner is gone.
    int& delivered;
    std::vector<std::unique_ptr<ACE_Message_Block>> blocks;
    // Declared after the blocks and so destroyed before them; moving it above them would reverse
    // that order.
    proactor::Asynch_Read_File reader;  // cancelled before the blocks go
    explicit Owning_Reader(int& count) : delivered(count) {}
    ~Owning_Reader() override {
      reader.cancel();
      for (auto& b : blocks) b->cont(nullptr);
    }
    void handle_read_file(const proactor::Read_File_Result&) override { ++delivered; }
  };
  Temp_File file(file_pattern(1 << 20));
  for (bool chained : {false, true}) {
    SCOPED_TRACE(chained ? "readv over a chain" : "read into one block");
    Proactor p;
    int delivered = 0;
    auto owner = std::make_unique<Owning_Reader>(delivered);
    ASSERT_EQ(owner->reader.open(*owner, file.fd(), nullptr, &p), 0);
    // Enough reads that some finish and some are still queued when the owner goes.
    for (int i = 0; i < 64; ++i) {
      owner->blocks.push_back(std::make_unique<ACE_Message_Block>(2048));
      ACE_Message_Block& first = *owner->blocks.back();
      std::uint64_t offset = static_cast<std::uint64_t>(i) * 4096;
      if (chained) {
        owner->blocks.push_back(std::make_unique<ACE_Message_Block>(2048));
        first.cont(owner->blocks.back().get());
        ASSERT_EQ(owner->reader.readv(first, 4096, offset), 0);
      } else {
        ASSERT_EQ(owner->reader.read(first, 2048, offset), 0);
      }
    }
    owner.reset();  // blocks freed; the address sanitizer sees any later touch
    run_for(p, 50);
    // The loop has not run before the owner goes, so even reads that had finished by then were
    // still waiting for delivery and must be dropped.
    EXPECT_EQ(delivered, 0);
  }
}

TEST(ProactorFile, AReadOfABadDescriptorCompletesWithTheError) {
  Proactor p;
  File_Recorder h;
  proactor::Asynch_Read_File reader;
  // Opening and closing yields a descriptor number that was valid a moment ago. The kernel reuses
  // the lowest free number, so nothing may be opened between the close and the read, or the read
  // could succeed.
  int closed = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(closed);
  // Opening the reader does not detect the closed descriptor; the error arrives through the
  // completion, like that of any other failed read.
  ASSERT_EQ(reader.open(h, closed, nullptr, &p), 0);
  ACE_Message_Block mb(100);
  ASSERT_EQ(reader.read(mb, 100, 0), 0);
  ASSERT_TRUE(run_until(p, [&] { return h.reads.size() == 1; }));
  EXPECT_EQ(h.reads[0].error, EBADF);
  EXPECT_EQ(mb.length(), 0u);
}

namespace {

// Records where and on what it ran, and what it found in the block by then.
struct Recording_Check : proactor::Read_File_Check {
  Recording_Check(int result, const ACE_Message_Block& block) : result(result), block(block) {}
  int after_read(ACE_HANDLE file) const override {
    // wr_ptr has not yet been moved over the new data, so it still points at the first byte read.
    // Four bytes are copied, so the block needs room for at least that many.
    runs.push_back({file, std::this_thread::get_id(), std::string(block.wr_ptr(), 4)});
    return result;
  }
  struct Run {
    ACE_HANDLE file;
    std::thread::id thread;
    std::string seen;  // the block's first bytes when the check ran
  };
  int result;
  // Held by reference, so the block must outlive every run of the check.
  const ACE_Message_Block& block;
  // Mutable because after_read is const. It is filled on a reader thread, and the test looks at it
  // only after the completion has arrived.
  mutable std::vector<Run> runs;
};

}  // namespace

TEST(ProactorFile, ACheckRunsOnTheReaderThreadAfterTheReadAndItsErrorFailsIt) {
  const std::string content = file_pattern(8192);
  Temp_File file(content);
  const Fd directory(::open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC));  // read() fails with EISDIR
  struct Case {
    const char* name;
    int result;   // of the check
    int file;
    int error;    // of the read
    std::size_t bytes;
    std::size_t runs;
  };
  // A failing check replaces the error but not the byte count: ESTALE comes with all 100 bytes.
  // When the read itself fails, its own EISDIR is reported and the check's ESTALE never comes up.
  const Case cases[] = {
      {"the check passes", 0, file.fd(), 0, 100, 1},
      {"the check fails", ESTALE, file.fd(), ESTALE, 100, 1},
      {"the read fails: no check", ESTALE, directory.get(), EISDIR, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Proactor p;
    File_Recorder h;
    proactor::Asynch_Read_File reader;
    ASSERT_EQ(reader.open(h, c.file, nullptr, &p), 0);
    ACE_Message_Block mb(100);
    auto check = std::make_shared<Recording_Check>(c.result, mb);
    ASSERT_EQ(reader.read(mb, 100, 10, nullptr, check), 0);
    ASSERT_TRUE(run_until(p, [&] { return h.reads.size() == 1; }));
    EXPECT_EQ(h.reads[0].error, c.error);
    EXPECT_EQ(h.reads[0].bytes, c.bytes);
    ASSERT_EQ(check->runs.size(), c.runs);
    // Without a run there is no runs[0] to look at.
    if (c.runs == 0) continue;
    EXPECT_EQ(check->runs[0].file, c.file);
    EXPECT_NE(check->runs[0].thread, std::this_thread::get_id());
    // After the read: its bytes were in the block (wr_ptr moves only on the loop thread).
    EXPECT_EQ(check->runs[0].seen, content.substr(10, 4));
  }
}
