// The hub ping: its bytes, and Ping_Task against UDP receivers on 127.0.0.1, .2 and .3 and a TCP
// probe listener.
#include "conveyor/hub/peer_id.h"
#include "conveyor/hub/ping_datagram.h"
#include "conveyor/hub/ping_task.h"
#include "platform/proactor/proactor.h"
#include "tests/support/blocking_lookup.h"
#include "tests/support/loopback_sockets.h"
#include "tests/support/run_loop.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <chrono>
#include <string>
#include <vector>

using conveyor::Ping_Task;

namespace {

const std::string peer_id = "001A2B3C4D5E0000";

std::string golden(std::uint32_t address_nbo, std::uint16_t port) {
  std::string g;
  auto u32 = [&](std::uint32_t v) {
    for (int i = 0; i < 4; ++i) g.push_back(static_cast<char>(v >> (8 * i)));
  };
  u32(49);
  g.push_back(12);
  u32(16);
  g += peer_id;
  g.append(reinterpret_cast<const char*>(&address_nbo), 4);
  u32(0xFF00FF00);
  g.push_back(static_cast<char>(port & 0xFF));
  g.push_back(static_cast<char>(port >> 8));
  u32(4);
  u32(0x000500F1);
  u32(0);
  return g;
}

// A UDP socket on 127.0.0.n that collects what arrives.
class Receiver {
 public:
  Receiver(const char* ip, std::uint16_t& port) {
    fd_ = ::socket(AF_INET, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    ::inet_pton(AF_INET, ip, &a.sin_addr);
    bound_ = ::bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0;
    socklen_t len = sizeof a;
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
    port = ntohs(a.sin_port);
  }
  ~Receiver() { ::close(fd_); }
  bool bound() const { return bound_; }
  const std::vector<std::string>& received() {
    char buffer[1024];
    for (;;) {
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n < 0) break;
      got_.emplace_back(buffer, static_cast<std::size_t>(n));
    }
    return got_;
  }

 private:
  int fd_;
  bool bound_;
  std::vector<std::string> got_;
};

class Ping : public ::testing::Test {
 protected:
  void SetUp() override {
    conveyor::set_adapter_source([] {
      return std::vector<conveyor::Network_Adapter>{{"eth0", std::string("\x00\x1A\x2B\x3C\x4D\x5E", 6)}};
    });
    ASSERT_TRUE(single_.bound() && telecom_.bound() && netcom_.bound())
        << "cannot bind 127.0.0.2/.3 at the port of 127.0.0.1";
  }
  void TearDown() override { conveyor::set_adapter_source(nullptr); }

  Ping_Task::Config config(std::uint16_t probe_port, bool dual_line) {
    Ping_Task::Config c;
    c.single_hub = "127.0.0.1";
    c.telecom_hub = "127.0.0.2";
    c.netcom_hub = "127.0.0.3";
    c.ping_port = hub_port_;
    c.probe_host = "127.0.0.1";
    c.probe_port = probe_port;
    c.p2p_port = 8080;
    c.dual_line = dual_line;
    return c;
  }

  // Runs the loop a short while longer, so that a datagram that should not come has its chance.
  void linger() {
    ACE_Time_Value t(0, 100 * 1000);
    loop_.run_event_loop(t);
  }

  std::uint16_t hub_port_ = 0;
  Receiver single_{"127.0.0.1", hub_port_};
  Receiver telecom_{"127.0.0.2", hub_port_};
  Receiver netcom_{"127.0.0.3", hub_port_};
  proactor::Proactor loop_;
};

}  // namespace

TEST(PingDatagram, Golden47Bytes) {
  std::uint32_t address = 0;
  ::inet_pton(AF_INET, "127.0.0.1", &address);
  std::string d = conveyor::encode_ping_datagram(peer_id, address, 8080);
  ASSERT_EQ(d.size(), 47u);
  EXPECT_EQ(d, golden(address, 8080));
  const unsigned char expected_head[] = {49, 0, 0, 0, 12, 16, 0, 0, 0};
  EXPECT_EQ(d.substr(0, 9), std::string(reinterpret_cast<const char*>(expected_head), 9));
  const unsigned char expected_tail[] = {127, 0,    0,    1,    0x00, 0xFF, 0x00, 0xFF, 0x90, 0x1F, 4, 0, 0, 0,
                                         0xF1, 0x00, 0x05, 0x00, 0,    0,    0,    0};
  EXPECT_EQ(d.substr(25), std::string(reinterpret_cast<const char*>(expected_tail), 22));
  // Another id length moves what follows it.
  EXPECT_EQ(conveyor::encode_ping_datagram("abc", address, 1).size(), 34u);
}

TEST_F(Ping, OneLineOneDatagramJustAfterStartWithTheSettingsPort) {
  std::uint16_t probe_port = 0;
  int probe = kxtest::listen_on_loopback(probe_port);
  Ping_Task task(config(probe_port, false), ACE_Time_Value(Ping_Task::period_seconds), &loop_);
  task.start();
  ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return !single_.received().empty(); }));
  linger();
  ASSERT_EQ(single_.received().size(), 1u);
  std::uint32_t address = 0;
  ::inet_pton(AF_INET, "127.0.0.1", &address);
  EXPECT_EQ(task.local_address(), address);
  EXPECT_EQ(single_.received()[0], golden(address, 8080));
  EXPECT_TRUE(telecom_.received().empty());
  EXPECT_TRUE(netcom_.received().empty());
  task.stop();
  ::close(probe);
}

TEST_F(Ping, DualLineOneDatagramToEachLinesHubNoneToTheSingleHub) {
  std::uint16_t probe_port = 0;
  int probe = kxtest::listen_on_loopback(probe_port);
  Ping_Task task(config(probe_port, true), ACE_Time_Value(0, 200 * 1000), &loop_);
  task.start();
  // Every period sends the same bytes again.
  ASSERT_TRUE(kxtest::run_loop_until(
      loop_, [&] { return telecom_.received().size() >= 2 && netcom_.received().size() >= 2; }));
  task.stop();
  linger();
  EXPECT_TRUE(single_.received().empty());
  for (Receiver* r : {&telecom_, &netcom_}) {
    for (const std::string& d : r->received()) EXPECT_EQ(d, golden(task.local_address(), 8080));
  }
  ::close(probe);
}

TEST_F(Ping, RefusedProbeSendsNothingThenPingsOnceTheListenerIsThere) {
  std::uint16_t probe_port = 0;
  int probe = kxtest::bound_loopback_socket(probe_port);  // refuses until it listens
  Ping_Task task(config(probe_port, false), ACE_Time_Value(0, 100 * 1000), &loop_);
  task.start();
  // Several periods with the probe refused: no datagram, the address still unknown.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(500);
  kxtest::run_loop_until(loop_, [&] { return std::chrono::steady_clock::now() > give_up; });
  EXPECT_TRUE(single_.received().empty());
  EXPECT_EQ(task.local_address(), 0u);
  ASSERT_EQ(::listen(probe, 16), 0);
  ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return !single_.received().empty(); }));
  EXPECT_NE(task.local_address(), 0u);
  task.stop();
  ::close(probe);
}

// Host names are looked up off the loop: while the probe host's lookup hangs, the task is built
// and runs without holding the loop, and the first ping goes once the name is found.
TEST_F(Ping, TheProbeWaitsForItsHostsLookupNotTheLoop) {
  std::uint16_t probe_port = 0;
  int probe = kxtest::listen_on_loopback(probe_port);
  kxtest::Blocking_Lookup hanging("127.0.0.1");
  Ping_Task::Config c = config(probe_port, false);
  c.probe_host = "probe.example";
  c.lookup = hanging.lookup();
  Ping_Task task(c, ACE_Time_Value(0, 50 * 1000), &loop_);
  task.start();
  ASSERT_TRUE(hanging.wait_started(1));
  // Several periods go by on the loop while the lookup hangs; one lookup only.
  auto give_up = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  kxtest::run_loop_until(loop_, [&] { return std::chrono::steady_clock::now() > give_up; });
  EXPECT_EQ(hanging.finished(), 0);
  EXPECT_EQ(hanging.started(), 1);
  EXPECT_TRUE(single_.received().empty());
  hanging.open();
  ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return !single_.received().empty(); }));
  EXPECT_EQ(hanging.hosts(), "probe.example;");
  task.stop();
  ::close(probe);
}

// A ping that finds its hub's name still being looked up goes as soon as the lookup has found
// it, not a period later.
TEST_F(Ping, APingWaitingForItsHubsLookupGoesWhenItIsFound) {
  std::uint16_t probe_port = 0;
  int probe = kxtest::listen_on_loopback(probe_port);
  kxtest::Blocking_Lookup hanging("127.0.0.1");
  Ping_Task::Config c = config(probe_port, false);
  c.single_hub = "hub.example";
  c.lookup = hanging.lookup();
  Ping_Task task(c, ACE_Time_Value(Ping_Task::period_seconds), &loop_);
  task.start();
  ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return task.local_address() != 0; }));
  linger();
  EXPECT_TRUE(single_.received().empty());
  hanging.open();
  ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return !single_.received().empty(); }));
  EXPECT_EQ(single_.received()[0], golden(task.local_address(), 8080));
  task.stop();
  ::close(probe);
}
