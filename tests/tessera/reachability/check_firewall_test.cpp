#include "tessera/hub/check_firewall.h"
#include "tests/support/captured_log.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/temp_dir.h"
#include "tests/tessera/reachability/checker_peer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace {

namespace fs = std::filesystem;

class ReachabilityTest : public ::testing::Test {
 protected:
  void SetUp() override {
    check_.checker_address = "127.0.0.1";
    check_.upload_port = 8080;
    check_.state_file = (dir_ / "checkfilewall.info").string();
    check_.connect_timeout_seconds = 1;
  }

  std::string state_file_text() const {
    std::ifstream in(check_.state_file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  // Waits until the checker has read as many packages as were sent (it reads to the sender's close).
  static std::vector<Received_Package> wait_for(Checker_Peer& peer, std::size_t n) {
    for (int i = 0; i < 500 && peer.packages().size() < n; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return peer.packages();
  }

  kxtest::Temp_Dir temp_{"reachability"};
  const fs::path dir_ = temp_.path();
  Reachability_Check check_;
};

}  // namespace

TEST_F(ReachabilityTest, CheckerReceivesPortAndHostAndStateIsSent) {
  struct Case {
    std::string host;
    std::size_t wire_length;  // 12 + enciphered body
  } cases[] = {
      {"266.266.266.266", 44},  // body 31 bytes, one padded block of 32
      {"vod.example.org.", 60},  // body 32 bytes gains a whole padding block
      {"", 44},  // 16 bytes become 32
      {std::string(991, 'h'), 1020},  // the longest host the 1024-byte package holds
  };
  Checker_Peer checker;
  check_.checker_port = checker.port();
  std::size_t sent = 0;
  for (const auto& c : cases) {
    check_.vod_host = c.host;
    EXPECT_EQ(checkFireWall(check_), reachability::state_sent) << c.host.size();
    EXPECT_EQ(state_file_text(), "firewallstate=1\n");
    auto packages = wait_for(checker, ++sent);
    ASSERT_EQ(packages.size(), sent);
    const Received_Package& p = packages.back();
    EXPECT_EQ(p.wire_length, c.wire_length) << c.host.size();
    EXPECT_EQ(p.version, 50u);
    EXPECT_EQ(p.sequence, 0u);
    EXPECT_EQ(p.body_length, c.wire_length - 12);
    ASSERT_TRUE(p.deciphered) << c.host.size();
    EXPECT_EQ(p.reserved, 0u);
    EXPECT_EQ(p.flags, 0u);
    EXPECT_EQ(p.command, 100u);
    EXPECT_EQ(p.upload_port, 8080u);
    EXPECT_EQ(p.vod_host, c.host);
  }
}

TEST_F(ReachabilityTest, UnreachableCheckerRecordsNotSent) {
  struct Case {
    const char* name;
    std::string address;
    std::uint16_t port;
  } cases[] = {
      {"name did not resolve", "", 20001},
      {"connection refused", "127.0.0.1", kxtest::closed_port()},
  };
  for (const auto& c : cases) {
    kxtest::Captured_Log log("checkFireWall");
    check_.checker_address = c.address;
    check_.checker_port = c.port;
    EXPECT_EQ(checkFireWall(check_), reachability::state_not_sent) << c.name;
    EXPECT_EQ(state_file_text(), "firewallstate=2\n") << c.name;
    // The first try and three retries, each one WARN line.
    std::size_t attempts = 0;
    for (const auto& line : log.lines()) {
      attempts += line.level == log4cplus::WARN_LOG_LEVEL && line.text.find(" return -1 erronnum is ") != std::string::npos;
    }
    EXPECT_EQ(attempts, 4u) << c.name;
  }
}

// A checker whose listen queue is full drops every connection request: without a bound on each
// attempt, four attempts would take the system's connect time-out (minutes) each.
TEST_F(ReachabilityTest, SilentCheckerCostsSecondsNotMinutes) {
  kxtest::Full_Listener full;
  check_.checker_port = full.port;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(checkFireWall(check_), reachability::state_not_sent);
  const auto took = std::chrono::steady_clock::now() - start;
  EXPECT_EQ(state_file_text(), "firewallstate=2\n");
  EXPECT_LT(took, std::chrono::seconds(30));
}

// The check runs on a thread of its own that a stop request ends before its next attempt: a
// stop after the first of four silent attempts costs one attempt, and no state is recorded.
TEST_F(ReachabilityTest, AStopEndsTheCheckBeforeItsNextAttempt) {
  kxtest::Full_Listener full;
  check_.checker_port = full.port;
  int asked = 0;
  check_.stopped = [&] { return ++asked > 1; };
  EXPECT_EQ(checkFireWall(check_), 0);
  EXPECT_EQ(asked, 2);
  EXPECT_FALSE(fs::exists(check_.state_file));
}

TEST_F(ReachabilityTest, HostTooLongForThePackageIsNotSent) {
  Checker_Peer checker;
  check_.checker_port = checker.port();
  check_.vod_host = std::string(992, 'h');
  EXPECT_EQ(checkFireWall(check_), reachability::state_not_sent);
  EXPECT_EQ(state_file_text(), "firewallstate=2\n");
  auto packages = wait_for(checker, 1);
  ASSERT_EQ(packages.size(), 1u);
  EXPECT_EQ(packages[0].wire_length, 0u);
}

TEST_F(ReachabilityTest, StateFileIsRewrittenWholeAndMissingFolderIsReported) {
  EXPECT_EQ(updateLocalFireWallInfo(2, check_.state_file), 0);
  EXPECT_EQ(updateLocalFireWallInfo(1, check_.state_file), 0);
  EXPECT_EQ(state_file_text(), "firewallstate=1\n");
  EXPECT_EQ(updateLocalFireWallInfo(1, (dir_ / "missing" / "checkfilewall.info").string()), -1);
}
