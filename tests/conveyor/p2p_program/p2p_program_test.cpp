// conveyor -d in a temporary tree with a published file: peers fetch data, the connection limit
// refuses the one too many, closed sessions and the 30-second upload rows reach their databases,
// and a stopped daemon service stops the program.
#include "conveyor_fixture.h"
#include "tests/conveyor/file_system/published_fixture.h"
#include "tests/peers/p2p/p2p_peer.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/wait_for.h"

#include <fcntl.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>

namespace {

using namespace p2ppeer;
using std::chrono::seconds;
namespace fs = std::filesystem;

constexpr std::uint64_t media_size = 700000;

// Rows of a query on a database file, -1 when it cannot be read (yet).
long long count_rows(const std::string& file, const std::string& query) {
  sqlite3* db = nullptr;
  long long n = -1;
  if (sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, query.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      n = sqlite3_column_int64(statement, 0);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return n;
}

class P2P_Program_Test : public Conveyor_Test {
 protected:
  void SetUp() override {
    Conveyor_Test::SetUp();
    port_ = kxtest::closed_port();
    media_ = dir_ + "/media.bin";
    std::mt19937 gen(31);
    std::string bytes(media_size, '\0');
    for (char& c : bytes) c = static_cast<char>(gen());
    std::ofstream(media_, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    ASSERT_TRUE(fstest::write_published(tree_ + "/dat/published",
                                        {{fstest::id_sql(1), fstest::id_sql(2), std::to_string(media_size), media_}}));
    write("conf/settings.conf", "[P2P_Server]\nport=#" + std::to_string(port_) +
                                    "\nmax_connections=#100\n[File_System]\nblock_size=#1\nblock_count=#4000\n"
                                    "io_count=#20\n[Stats]\nsession_stat=#1\n");
  }
  void TearDown() override {
    if (child_ > 0) {
      ::kill(child_, SIGKILL);
      ::waitpid(child_, nullptr, 0);
    }
    Conveyor_Test::TearDown();
  }
  // With an open-file limit (soft, hard) for the program when given.
  void start(rlim_t soft = 0, rlim_t hard = 0) {
    child_ = ::fork();
    if (child_ == 0) {
      if (hard) {
        const rlimit limit{soft, hard};
        ::setrlimit(RLIMIT_NOFILE, &limit);
      }
      const std::string output = dir_ + "/console.txt";
      int fd = ::open(output.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      ::dup2(fd, 1);
      ::dup2(fd, 2);
      const std::string program = tree_ + "/bin/conveyor";
      ::execl(program.c_str(), program.c_str(), "-d", static_cast<char*>(nullptr));
      ::_exit(127);
    }
    ASSERT_TRUE(kxtest::wait_for([&] { return Peer().connect(port_); }, seconds(20)));
  }
  // The exit code once the program has ended within the time, else -1.
  int wait_exit(seconds limit) {
    int status = 0;
    const bool ended = kxtest::wait_for([&] { return ::waitpid(child_, &status, WNOHANG) == child_; }, limit);
    if (!ended) return -1;
    child_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  std::unique_ptr<Peer> bound_peer() {
    auto peer = std::make_unique<Peer>();
    if (!peer->connect(port_)) return nullptr;
    peer->send(handshake_command(fstest::id(1), media_size));
    auto answer = peer->read_response(std::chrono::milliseconds(5000));
    if (!answer || answer->result != 0) return nullptr;
    return peer;
  }

  std::uint16_t port_ = 0;
  std::string media_;
  pid_t child_ = -1;
};

TEST_F(P2P_Program_Test, ServesUpToMaxConnectionsAndKeepsStatistics) {
  start();
  std::vector<std::unique_ptr<Peer>> peers(1);
  // The published list is read off the event loop, shortly after the start: until then
  // handshakes are refused. Those sessions, and the probe of start(), are reclaimed (a row each)
  // before the connections below are counted.
  int tries = 0;
  ASSERT_TRUE(kxtest::wait_for([&] { return ++tries, (peers[0] = bound_peer()) != nullptr; }, seconds(20)));
  const std::string sessions = tree_ + "/stat/session_stat";
  ASSERT_TRUE(kxtest::wait_for([&] { return count_rows(sessions, "select count(*) from session_stat") == tries; },
                               seconds(20)));
  std::mt19937 gen(2026);
  for (int i = 0; i < 20; ++i) {
    const std::uint64_t position = gen() % media_size;
    const std::uint64_t length = 1 + gen() % std::min<std::uint64_t>(media_size - position, 200000);
    peers[0]->send(request_command(position, length));
    auto data = peers[0]->read_response();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->data_pos, position);
    EXPECT_TRUE(matches_file(media_, position, data->data)) << position << " " << length;
  }

  // One at a time, each answered, so that all of them hold a handler before the refused one
  // connects.
  for (int i = 1; i < 100; ++i) {
    peers.push_back(bound_peer());
    ASSERT_TRUE(peers.back()) << i;
  }
  Peer refused;
  ASSERT_TRUE(refused.connect(port_));
  EXPECT_TRUE(refused.wait_closed(std::chrono::milliseconds(5000)));
  EXPECT_TRUE(peers[99]->quiet_for(std::chrono::milliseconds(100)));

  // Once they have gone, a hundred are served again.
  peers.clear();
  ASSERT_TRUE(kxtest::wait_for([&] {
    std::vector<std::unique_ptr<Peer>> again;
    for (int i = 0; i < 100; ++i) {
      again.push_back(bound_peer());
      if (!again.back()) return false;
    }
    return true;
  }, seconds(20)));

  EXPECT_TRUE(kxtest::wait_for([&] { return count_rows(sessions, "select count(*) from session_stat") >= 200; },
                               seconds(20)));
  EXPECT_GE(count_rows(sessions, "select count(*) from session_stat where close_reason = 0 and req_data > 0"), 1);

  // An upload row every 30 seconds from the start, each with the connections of its own period:
  // on a busy machine the ones above spread over several rows. Every connection made lands in
  // one: the probe of start(), each try above, and the two hundreds (the refused one apart).
  const long long made = 1 + tries + 99 + 100;
  std::string day_file;
  ASSERT_TRUE(kxtest::wait_for([&] {
    for (const auto& entry : fs::directory_iterator(tree_ + "/stat")) {
      if (entry.path().filename().string().rfind("upload_stat_", 0) == 0) day_file = entry.path().string();
    }
    return !day_file.empty() &&
           count_rows(day_file, "select coalesce(sum(new_connections), 0) from upload_stat") >= made;
  }, seconds(90))) << "connections made: " << made << ", counted: "
                   << count_rows(day_file, "select sum(new_connections) from upload_stat");
  EXPECT_GE(count_rows(day_file, "select sum(refuse_connections) from upload_stat"), 1);
  EXPECT_EQ(count_rows(day_file, "select total_files from upload_stat order by rowid desc limit 1"), 1);

  ASSERT_EQ(::kill(child_, SIGTERM), 0);
  EXPECT_EQ(wait_exit(seconds(20)), 0);
}

TEST_F(P2P_Program_Test, EveryRequestsLineIsInTheLogAfterANormalStop) {
  // The shipped log properties: a line per request, written through a buffer.
  start();
  std::unique_ptr<Peer> peer;
  ASSERT_TRUE(kxtest::wait_for([&] { return (peer = bound_peer()) != nullptr; }, seconds(20)));
  constexpr int requests = 2000;
  for (int i = 0; i < requests; ++i) {
    peer->send(request_command(static_cast<std::uint64_t>(i) * 300, 100));
    auto data = peer->read_response();
    ASSERT_TRUE(data) << i;
    ASSERT_EQ(data->data_len, 100u);
  }
  // At once: what the buffer holds goes to the file at the stop.
  ASSERT_EQ(::kill(child_, SIGTERM), 0);
  EXPECT_EQ(wait_exit(seconds(20)), 0);
  const std::string log = read("log/conveyor.log");
  int lines = 0;
  for (std::size_t at = 0; (at = log.find("handle_request_command. pos=", at)) != std::string::npos; ++at) ++lines;
  EXPECT_EQ(lines, requests);
  EXPECT_NE(log.find("handle_request_command. pos=" + std::to_string((requests - 1) * 300) + " length=100"),
            std::string::npos);
}

// A file that spells its sections and keys in other letter cases is read all the same: conveyor
// listens and serves on the port of "[p2p_server]" "Port"=dword:..., with the other values of
// such sections taken too.
TEST_F(P2P_Program_Test, ServesOnAPortWhoseSectionAndKeyAreSpelledInAnotherCase) {
  char port[16];
  std::snprintf(port, sizeof port, "%08x", port_);
  write("conf/settings.conf", std::string("[p2p_server]\n\"Port\"=dword:") + port +
                                  "\n\"MAX_CONNECTIONS\"=dword:00000065\n[FILE_SYSTEM]\nBlock_Size=#1\n"
                                  "\"block_COUNT\"=dword:00000fa0\nIO_Count=#20\n");
  start();
  std::unique_ptr<Peer> peer;
  ASSERT_TRUE(kxtest::wait_for([&] { return (peer = bound_peer()) != nullptr; }, seconds(20)));
  peer->send(request_command(1000, 50000));
  auto data = peer->read_response();
  ASSERT_TRUE(data);
  EXPECT_TRUE(matches_file(media_, 1000, data->data));
  ASSERT_EQ(::kill(child_, SIGTERM), 0);
  EXPECT_EQ(wait_exit(seconds(20)), 0);

  const std::string ace_log = read("log/dt_ace.log");
  EXPECT_EQ(ace_log.find("invalid"), std::string::npos) << ace_log;
  EXPECT_EQ(ace_log.find("Can't open P2P_Server"), std::string::npos) << ace_log;
  EXPECT_EQ(ace_log.find("Can't open File_System"), std::string::npos) << ace_log;
  EXPECT_NE(read("log/conveyor.log").find("init. max_connection_count=101"), std::string::npos);
}

TEST_F(P2P_Program_Test, StopsWhenTheDaemonServiceIsStopped) {
  install("QUMADaemonService");
  start();
  EXPECT_EQ(wait_exit(seconds(40)), 0);
  std::ifstream in(dir_ + "/console.txt");
  const std::string text(std::istreambuf_iterator<char>(in), {});
  EXPECT_NE(text.find("Service control stop requested"), std::string::npos) << text;
}

}  // namespace

namespace {

TEST_F(P2P_Program_Test, RaisesTheOpenFileLimitAndWarnsWhenItIsShort) {
  start(90, 150);
  // 100 connections, the published files known at start (none yet) and 64 to spare.
  EXPECT_TRUE(kxtest::wait_for([&] {
    return read("log/conveyor.log").find("open file limit 150 is below max_connections + published files + 64 = 164") !=
           std::string::npos;
  }, seconds(20))) << read("log/conveyor.log");
  ASSERT_EQ(::kill(child_, SIGTERM), 0);
  EXPECT_EQ(wait_exit(seconds(20)), 0);
}

}  // namespace
