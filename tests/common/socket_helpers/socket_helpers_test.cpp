/*
 * Exercises the blocking socket helpers over real loopback connections. The test thread plays the
 * client, while a Peer accepts one connection on its own thread and runs the far end's script;
 * promises and joins put the two sides in order where a test depends on it. Besides plain
 * exchanges, the tests provoke early closes, silence, a full accept queue and cuts from another
 * thread, and tell the outcomes apart by result: recv_all gives 1 for the whole length, 0 when the
 * peer closed first and -1 on failure or time-out.
 */
#include "common/socket_helpers.h"

#include "common/socket_cut.h"
#include "tests/support/loopback_sockets.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

// A listening socket on an ephemeral port of 127.0.0.1.
struct Listener {
  explicit Listener(int backlog = 4) : fd(kxtest::listen_on_loopback(port, backlog)) {}
  ~Listener() { ::close(fd); }
  // port has to stay declared before fd. Members are initialised in this order, so the 0 is
  // written first and the listen call in fd's initialiser then fills in the real port; swapped,
  // the 0 would overwrite it.
  std::uint16_t port = 0;
  int fd;
};

// The far end: accepts one connection on its own thread and runs a script on it.
class Peer {
 public:
  // The thread uses listener_, which is therefore declared first, and the destructor joins before
  // the listener closes. accept waits without limit, so a test has to connect once or the join
  // never returns.
  explicit Peer(std::function<void(int)> script) {
    thread_ = std::thread([this, script] {
      int s = ::accept(listener_.fd, nullptr, nullptr);
      if (s >= 0) {
        script(s);
        ::close(s);
      }
    });
  }
  ~Peer() {
    // A test may already have called join(), and joining a thread twice would throw.
    if (thread_.joinable()) thread_.join();
  }
  void join() { thread_.join(); }
  std::uint16_t port() const { return listener_.port; }

 private:
  Listener listener_;
  std::thread thread_;
};

std::string read_n(int s, std::size_t n) {
  std::string text(n, '\0');
  return recv_all(s, text.data(), n) == 1 ? text : std::string();
}

}  // namespace

TEST(SocketHelpers, AddressTexts) {
  struct Case {
    const char* text;
    std::uint32_t host_order;
  } cases[] = {
      {"127.0.0.1", 0x7F000001},       {"192.168.1.200", 0xC0A801C8},
      {"0.0.0.0", 0},                  {"255.255.255.255", 0xFFFFFFFF},
      {"300.1.1.1", 0xFFFFFFFF},       {"not an address", 0xFFFFFFFF},
      {"", 0xFFFFFFFF},
  };
  for (const auto& c : cases) EXPECT_EQ(ntohl(ip_from_string(c.text)), c.host_order) << c.text;
  EXPECT_EQ(ip_to_string(htonl(0xC0A801C8)), "192.168.1.200");
  std::uint32_t local = 0;
  // A machine may have no address to report, and then nothing is checked. The value is in host
  // order, so the shift by 24 leaves the first number, which must not be loopback's 127.
  if (get_local_ip(local)) {
    EXPECT_NE(local >> 24, 127u);
  }
}

TEST(SocketHelpers, ExchangeWithAPeer) {
  std::promise<std::string> got;
  Peer peer([&](int s) {
    send_all(s, "hello", 5);
    got.set_value(read_n(s, 5));
  });
  int s = tcp_connect("127.0.0.1", peer.port());
  ASSERT_GE(s, 0);
  EXPECT_TRUE(set_socket_timeouts(s, 5));
  EXPECT_EQ(read_n(s, 5), "hello");
  EXPECT_EQ(send_all(s, "world", 5), 5);
  EXPECT_EQ(got.get_future().get(), "world");
  EXPECT_EQ(get_peer_address(s), htonl(INADDR_LOOPBACK));
  ::close(s);
}

TEST(SocketHelpers, PeerClosingBeforeTheWholeLengthGivesZero) {
  // Three of the five wanted bytes arrive before the close; a partial read counts as 0, not as 3.
  Peer peer([](int s) { send_all(s, "abc", 3); });
  int s = tcp_connect("127.0.0.1", peer.port());
  ASSERT_GE(s, 0);
  char buffer[5];
  EXPECT_EQ(recv_all(s, buffer, sizeof buffer), 0);
  ::close(s);
}

TEST(SocketHelpers, SilentPeerTimesOut) {
  std::promise<void> release;
  auto released = release.get_future();
  Peer peer([&](int) { released.wait(); });
  int s = tcp_connect("127.0.0.1", peer.port());
  ASSERT_GE(s, 0);
  ASSERT_TRUE(set_recv_timeout(s, 1));
  char byte;
  EXPECT_EQ(recv_all(s, &byte, 1), -1);
  // The peer's script waits for this, so without it the join in the peer's destructor would hang.
  release.set_value();
  ::close(s);
}

// Sending into a connection the peer has closed fails with -1 and no SIGPIPE ends the test.
TEST(SocketHelpers, SendAfterThePeerClosedFails) {
  Peer peer([](int) {});
  int s = tcp_connect("127.0.0.1", peer.port());
  ASSERT_GE(s, 0);
  // After the join the far end has surely closed its socket, and the read of 0 below shows that
  // the close has reached this side.
  peer.join();
  char byte;
  ASSERT_EQ(recv_all(s, &byte, 1), 0);
  std::string block(65536, 'x');
  long result = 0;
  // The first sends may still succeed, since they only fill the local buffer until the peer's
  // reset comes back. Hence up to 100 blocks of 64 KiB are tried.
  for (int i = 0; i < 100 && result >= 0; ++i) result = send_all(s, block.data(), block.size());
  EXPECT_EQ(result, -1);
  ::close(s);
}

TEST(SocketHelpers, ConnectFailures) {
  kxtest::Closed_Port bound_only;
  EXPECT_EQ(tcp_connect("127.0.0.1", bound_only.port), -1);
  EXPECT_EQ(tcp_connect(nullptr, bound_only.port), -1);
  EXPECT_EQ(tcp_connect("localhost", bound_only.port), -1) << "no name lookup";
  EXPECT_FALSE(set_socket_timeouts(-1, 5));
  EXPECT_EQ(get_peer_address(-1), 0u);
}

// A listener whose accept queue is full drops new handshakes; the connect must give up
// after its time-out instead of waiting for the system's.
TEST(SocketHelpers, ConnectIsBoundedInTime) {
  Listener full(0);
  std::vector<int> queued;
  bool gave_up = false;
  // Even with a backlog of 0 the system lets some connection in, so the loop fills the queue until
  // a connect gives up after its one second, with 8 as the upper bound.
  while (!gave_up && queued.size() < 8) {
    int s = tcp_connect("127.0.0.1", full.port, 1);
    if (s < 0) gave_up = true;
    else queued.push_back(s);
  }
  for (int s : queued) ::close(s);
  EXPECT_FALSE(queued.empty());
  EXPECT_TRUE(gave_up);
}

// A cut from another thread ends, long before its time-out, a connect that the far end never
// completes and a read that it never answers; a cut arriving before the call fails it as well.
TEST(SocketHelpers, ACutEndsAConnectOrAReadAtOnce) {
  kxtest::Full_Listener never_accepts;
  std::promise<void> accepted;
  std::promise<void> release;
  // A shared future can be copied, which the script needs because std::function takes only
  // copyable callables.
  std::shared_future<void> released = release.get_future().share();
  Peer never_answers([&accepted, released](int) {
    accepted.set_value();
    released.wait();
  });
  struct Case {
    const char* what;
    std::function<bool(Socket_Cut&)> call;  // true when it got through
    std::function<void()> under_way;        // returns once the call is (most likely) waiting
  } cases[] = {
      {"connect", [&](Socket_Cut& cut) { return tcp_connect("127.0.0.1", never_accepts.port, 60, &cut) >= 0; },
       [] { std::this_thread::sleep_for(std::chrono::milliseconds(200)); }},
      {"read",
       [&](Socket_Cut& cut) {
         const int s = tcp_connect("127.0.0.1", never_answers.port(), 60, &cut);
         if (s < 0) return false;
         set_recv_timeout(s, 60);
         char byte;
         const int got = recv_all(s, &byte, 1);
         // The socket is detached before it is closed. Otherwise a later cut could hit an
         // unrelated socket that was given the same descriptor number.
         cut.detach(s);
         ::close(s);
         return got == 1;
       },
       [&] {
         accepted.get_future().wait();
         std::this_thread::sleep_for(std::chrono::milliseconds(200));
       }},
  };
  for (const Case& c : cases) {
    Socket_Cut cut;
    std::future<bool> through = std::async(std::launch::async, [&] { return c.call(cut); });
    c.under_way();
    cut.cut();
    // The wait of 30 seconds is shorter than the calls' own 60, so a call that merely timed out
    // cannot pass for one that was cut.
    EXPECT_EQ(through.wait_for(std::chrono::seconds(30)), std::future_status::ready) << c.what;
    EXPECT_FALSE(through.get()) << c.what;
  }
  release.set_value();

  Peer accepts([](int) {});
  Socket_Cut cut;
  // A cut stays in force until reset: the connect after it fails although the peer is listening,
  // and the same connect succeeds after reset().
  cut.cut();
  EXPECT_EQ(tcp_connect("127.0.0.1", accepts.port(), 5, &cut), -1) << "a socket attached after the cut";
  cut.reset();
  const int s = tcp_connect("127.0.0.1", accepts.port(), 5, &cut);
  EXPECT_GE(s, 0) << "the cut reset";
  cut.detach(s);
  ::close(s);
}
