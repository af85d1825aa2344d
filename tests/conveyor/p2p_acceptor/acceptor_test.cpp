// The acceptor's admission (the source cap included), reclaiming and cut rules over real
// connections, with an injected session clock and the check run by hand; a burst of connections
// that arrives while the event loop is busy; and sessions served while a hub lookup hangs.
#include "common/hub_client/remote_server.h"
#include "conveyor/hub/is_rc_online_command.h"
#include "conveyor/p2p/acceptor/p2p_asynch_acceptor.h"
#include "tests/conveyor/p2p_session/session_fixture.h"
#include "tests/support/blocking_lookup.h"
#include "tests/support/captured_log.h"
#include "tests/support/wait_for.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <future>

namespace {

using namespace p2ppeer;


// Holds the event loop on a completion until released: the loop is busy elsewhere.
class Loop_Hold final : public proactor::Completion {
 public:
  explicit Loop_Hold(std::shared_future<void> release) : release_(std::move(release)) {}
  void complete() override { release_.wait(); }

 private:
  std::shared_future<void> release_;
};

// One client of a burst on a non-blocking socket: what it has received, and whether the
// server closed it.
struct Burst_Client {
  int fd = -1;
  Bytes in;
  bool closed = false;
  ~Burst_Client() {
    if (fd >= 0) ::close(fd);
  }
  // Both answers of the greeting: handshake_resp with result 0, then interested_resp.
  bool greeted() const {
    if (in.size() < header_size + 1) return false;
    const Header first = parse_header(in.data());
    const std::size_t second_at = header_size + first.body_length;
    if (first.type != handshake_resp || in[header_size] != 0 || in.size() < second_at + header_size) return false;
    return parse_header(in.data() + second_at).type == interested_resp;
  }
};

// Starts a connect to 127.0.0.1:port; false when the socket cannot be made.
bool start_connect(Burst_Client& c, std::uint16_t port) {
  c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (c.fd < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return ::connect(c.fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 || errno == EINPROGRESS;
}

// True once the connect has completed (the server's kernel has queued the connection).
bool connected(const Burst_Client& c) {
  pollfd p{c.fd, POLLOUT, 0};
  int error = 0;
  socklen_t size = sizeof error;
  return ::poll(&p, 1, 0) == 1 && ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size) == 0 && error == 0;
}

// Reads whatever has arrived; notes a close (end of stream or reset).
void take_input(Burst_Client& c) {
  std::uint8_t buffer[4096];
  while (!c.closed) {
    const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, MSG_DONTWAIT);
    if (n > 0) {
      c.in.insert(c.in.end(), buffer, buffer + n);
    } else if (n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)) {
      c.closed = true;
    } else {
      return;
    }
  }
}

class Acceptor_Test : public Session_Test {
 protected:
  void start_acceptor(std::uint32_t max_connections = 100) {
    config.check_interval = ACE_Time_Value(3600);  // the tests run the check themselves
    config.session.timeout = ACE_Time_Value(3600);
    config.session.clock = [this] { return now_ms.load(); };
    loop_.call([&] {
      acceptor = std::make_unique<P2P_Asynch_Acceptor>(
          *cache_, config, [this](const Session_Stat_Record& r) { written.push_back(r); }, &loop_.proactor(), window_);
      ASSERT_EQ(acceptor->init(max_connections), 0);
      ASSERT_EQ(acceptor->open(0), 0);
      sockaddr_in a{};
      socklen_t len = sizeof a;
      ::getsockname(acceptor->get_handle(), reinterpret_cast<sockaddr*>(&a), &len);
      port_ = ntohs(a.sin_port);
    });
  }
  void TearDown() override {
    loop_.call([&] { acceptor.reset(); });
    Session_Test::TearDown();
  }
  Upload_Stat_Area check() {
    Upload_Stat_Area area;
    loop_.call([&] {
      acceptor->check();
      area = acceptor->area();
    });
    return area;
  }
  std::size_t active() {
    std::size_t n = 0;
    loop_.call([&] { n = acceptor->active_count(); });
    return n;
  }
  Session_Stat_Record record(std::size_t n) {
    Session_Stat_Record r;
    loop_.call([&] { r = acceptor->handler(n).lifetime_record(); });
    return r;
  }
  // A peer connected from the source address (empty: this machine's own 127.0.0.1).
  std::unique_ptr<Peer> from(const std::string& source) {
    auto peer = std::make_unique<Peer>();
    EXPECT_TRUE(peer->connect(port_, "127.0.0.1", 0, source)) << source;
    return peer;
  }
  // Connects peers of this machine (no cap counts them), each seen by the acceptor, until n
  // handlers are active.
  std::vector<std::unique_ptr<Peer>> fill(std::size_t n) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (std::size_t i = active(); i < n; ++i) {
      peers.push_back(connect());
      EXPECT_TRUE(kxtest::wait_for([&] { return active() == i + 1; }));
    }
    return peers;
  }

  P2P_Asynch_Acceptor::Config config;
  std::unique_ptr<P2P_Asynch_Acceptor> acceptor;
  std::atomic<std::uint64_t> now_ms{1000};
  std::vector<Session_Stat_Record> written;
};

TEST_F(Acceptor_Test, EachRefusalAllowsOneCutOfTheFirstMatchingSession) {
  config.cut_long = true;
  start_acceptor(100);
  auto peers = fill(100);
  auto refused = connect();
  EXPECT_TRUE(refused->wait_closed());
  EXPECT_EQ(check().refuse_connections, 1u);
  EXPECT_EQ(check().cut_long_connections, 0u);  // nobody has lasted long yet

  now_ms += 300001;
  Upload_Stat_Area area = check();
  EXPECT_EQ(area.cut_long_connections, 1u);
  EXPECT_EQ(record(0).close_reason, 13u);
  EXPECT_EQ(record(0).error_code, 0u);
  EXPECT_TRUE(peers[0]->wait_closed());
  EXPECT_FALSE(record(1).close_reason);
  EXPECT_EQ(check().cut_long_connections, 1u);  // no further cut without a further refusal
  EXPECT_FALSE(record(1).close_reason);

  // The cut handler comes back for a new peer; the next refusal cuts the next long session.
  ASSERT_TRUE(kxtest::wait_for([&] { return check().current_connections == 99; }));
  peers[0] = connect();
  ASSERT_TRUE(kxtest::wait_for([&] { return active() == 100; }));
  auto refused_again = connect();
  EXPECT_TRUE(refused_again->wait_closed());
  area = check();
  EXPECT_EQ(area.refuse_connections, 2u);
  EXPECT_EQ(area.cut_long_connections, 2u);
  EXPECT_EQ(record(0).close_reason, 0u);  // the new peer is young
  EXPECT_EQ(record(1).close_reason, 13u);
}

TEST_F(Acceptor_Test, NoCutWithTheFlagsOff) {
  start_acceptor(100);
  auto peers = fill(100);
  auto refused = connect();
  EXPECT_TRUE(refused->wait_closed());
  now_ms += 100000000;
  const Upload_Stat_Area area = check();
  EXPECT_EQ(area.refuse_connections, 1u);
  EXPECT_EQ(area.cut_slow_connections + area.cut_high_connections + area.cut_long_connections, 0u);
  EXPECT_EQ(area.current_connections, 100u);
}

TEST_F(Acceptor_Test, SlowAndHeavyCountsAsSlowOnly) {
  config.cut_slow = config.cut_high = true;
  config.high_data_threshold = 1000;
  config.low_speed_decision_time = 5000;
  start_acceptor(100);
  auto peers = fill(100);
  peers[0]->send(handshake_command(gcid_a, 300000));
  peers[0]->read_response();
  peers[0]->send(request_command(0, 2000));
  ASSERT_TRUE(peers[0]->read_response());
  auto refused = connect();
  EXPECT_TRUE(refused->wait_closed());
  now_ms += 100000;  // 2064 bytes in 100 s: slow
  const Upload_Stat_Area area = check();
  EXPECT_EQ(area.cut_slow_connections, 1u);
  EXPECT_EQ(area.cut_high_connections, 0u);
  EXPECT_EQ(record(0).close_reason, 13u);
}

TEST_F(Acceptor_Test, AverageSpeedCountsWholeSeconds) {
  kxtest::Captured_Log log("P2P_Asynch_Acceptor");
  kxlog::get("P2P_Asynch_Acceptor").setLogLevel(log4cplus::TRACE_LOG_LEVEL);
  start_acceptor(100);
  auto peer = connect(true);  // 30 bytes
  peer->send(request_command(0, 30000 - 30 - 34));
  ASSERT_TRUE(peer->read_response());
  ASSERT_TRUE(kxtest::wait_for([&] { return record(0).send_bytes == 30000; }));
  now_ms += 1500;
  check();
  EXPECT_TRUE(log.has(log4cplus::TRACE_LOG_LEVEL, "life_time=1500 send_bytes=30000 avg_speed=30000"));
  now_ms -= 501;
  check();
  EXPECT_TRUE(log.has(log4cplus::TRACE_LOG_LEVEL, "life_time=999 send_bytes=30000 avg_speed=0"));
  kxlog::get("P2P_Asynch_Acceptor").setLogLevel(log4cplus::NOT_SET_LOG_LEVEL);
}

TEST_F(Acceptor_Test, AClosedSessionStaysActiveUntilItsWriteCompletes) {
  const std::string path = dir_.file("c.bin");
  const std::string gcid(20, '\xC3');
  const std::uint64_t size = 12 << 20;
  write_random_file(path, size, 4);
  loop_.call([&] { cache_->add_file(gcid, size, path); });
  config.session_stat = true;
  start_acceptor(100);
  auto peer = connect(true, 65536, gcid, size);
  peer->send(request_command(0, 10 << 20));
  ASSERT_TRUE(wait_on_loop([&] { return acceptor->handler(0).lifetime_record().submit_resp_cmds == 1; }));
  loop_.call([&] {
    acceptor->handler(0).close(13, 0);
    EXPECT_GT(acceptor->handler(0).outstanding(), 0u);
    acceptor->check();
    EXPECT_EQ(acceptor->active_count(), 1u);
  });
  ASSERT_TRUE(kxtest::wait_for([&] { return check().current_connections == 0; }));
  loop_.call([&] {
    EXPECT_EQ(acceptor->idle_count(), 100u);
    ASSERT_EQ(written.size(), 1u);
    EXPECT_EQ(written[0].close_reason, 13u);
    EXPECT_EQ(written[0].recv_req_cmds, 1u);
  });
}

TEST_F(Acceptor_Test, GetStatCountsTrafficOnce) {
  start_acceptor(100);
  auto peer = connect(true);
  peer->send(request_command(0, 1000));
  ASSERT_TRUE(peer->read_response());
  ASSERT_TRUE(kxtest::wait_for([&] { return record(0).send_bytes == 30 + 34 + 1000; }));
  Upload_Stat_Area first, second;
  loop_.call([&] {
    first = acceptor->get_stat();
    second = acceptor->get_stat();
  });
  EXPECT_EQ(first.send_bytes, 1064u);
  EXPECT_EQ(second.send_bytes, 1064u);
  EXPECT_EQ(second.recv_cmds, 2u);
  EXPECT_EQ(second.resp_data_bytes, 1000u);
  EXPECT_EQ(second.new_connections, 1u);
  EXPECT_EQ(second.new_sessions, 1u);
  EXPECT_EQ(second.current_sessions, 1u);
  // A closed session's rest is folded in once, when it is reclaimed; no record is written
  // while session_stat is off.
  peer->send(request_command(0, 10));
  ASSERT_TRUE(peer->read_response());
  peer->close();
  ASSERT_TRUE(kxtest::wait_for([&] { return check().current_connections == 0; }));
  loop_.call([&] {
    EXPECT_EQ(acceptor->get_stat().send_bytes, 1064u + 44u);
    EXPECT_EQ(acceptor->area().new_sessions, 1u);
    EXPECT_TRUE(written.empty());
  });
}

// A source address holds at most max_connections_per_source handlers: a further connection from
// it is closed at once and counted as refused, yet allows no cut (a flood from one host must not
// cut the sessions of others). Other addresses are served, and so are the machine's own
// connections, which no cap counts. A handler comes back the moment its session has ended.
TEST_F(Acceptor_Test, ASourceAddressHoldsAtMostItsCap) {
  config.max_connections_per_source = 2;
  config.cut_long = true;
  start_acceptor(100);
  auto greeted = [&](Peer& peer) {
    peer.send(handshake_command(gcid_b, 1000));
    auto r = peer.read_response();
    return r && r->header.type == handshake_resp && r->result == 0;
  };
  std::vector<std::unique_ptr<Peer>> flood;
  flood.push_back(from("127.0.0.2"));
  flood.push_back(from("127.0.0.2"));
  ASSERT_TRUE(kxtest::wait_for([&] { return active() == 2; }));
  auto third = from("127.0.0.2");
  EXPECT_TRUE(third->wait_closed());
  auto other = from("127.0.0.3");
  std::vector<std::unique_ptr<Peer>> own;
  for (int i = 0; i < 5; ++i) own.push_back(from(""));
  ASSERT_TRUE(kxtest::wait_for([&] { return active() == 8; }));
  EXPECT_TRUE(greeted(*other));
  EXPECT_TRUE(greeted(*own.back()));
  EXPECT_TRUE(greeted(*flood[0]));

  now_ms += 300001;  // every session is long now
  Upload_Stat_Area area = check();
  EXPECT_EQ(area.refuse_connections, 1u);
  EXPECT_EQ(area.cut_long_connections, 0u);
  EXPECT_EQ(area.new_connections, 8u);

  // No check runs from here on: the ended session's handler, and its address's share, come back
  // as its last operation completes.
  flood[0]->close();
  ASSERT_TRUE(kxtest::wait_for([&] { return active() == 7; }));
  auto again = from("127.0.0.2");
  EXPECT_TRUE(greeted(*again));
}

// On a full server, a host at its cap is refused for its cap, not for want of a handler: however
// often it tries, no session of another peer is cut for it (it is still counted as refused and
// warned about). A source below its cap that finds no handler still allows a cut.
TEST_F(Acceptor_Test, ACappedSourceNeverDrivesTheCutsOfAFullServer) {
  config.max_connections_per_source = 2;
  config.cut_long = true;
  start_acceptor(100);
  std::vector<std::unique_ptr<Peer>> held;
  held.push_back(from("127.0.0.2"));
  held.push_back(from("127.0.0.2"));
  ASSERT_TRUE(kxtest::wait_for([&] { return active() == 2; }));
  auto others = fill(100);
  now_ms += 300001;  // every session is long now: one refusal for want of a handler cuts one

  kxtest::Captured_Log log("P2P_Asynch_Acceptor");
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(from("127.0.0.2")->wait_closed());
  Upload_Stat_Area area = check();
  EXPECT_EQ(area.refuse_connections, 5u);
  EXPECT_EQ(area.cut_long_connections, 0u);
  EXPECT_EQ(area.current_connections, 100u);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "its source address holds the most connections allowed"));

  EXPECT_TRUE(from("127.0.0.3")->wait_closed());
  area = check();
  EXPECT_EQ(area.refuse_connections, 6u);
  EXPECT_EQ(area.cut_long_connections, 1u);
  EXPECT_EQ(record(0).close_reason, 13u);  // the first session in order: one of the capped host's
}

// Short sessions back to back, faster than any periodic check: with two handlers and the check
// never run, each session's handler comes back as the session ends, and none is refused.
TEST_F(Acceptor_Test, BackToBackShortSessionsAreNeverRefused) {
  config.max_connections_per_source = 2;
  start_acceptor(2);
  constexpr int sessions = 300;
  int served = 0;
  for (int i = 0; i < sessions; ++i) {
    Peer peer;
    ASSERT_TRUE(peer.connect(port_, "127.0.0.1", 0, "127.0.0.2"));
    peer.send(handshake_command(gcid_b, 1000));
    peer.send(request_command(0, 100));
    auto hs = peer.read_response();
    auto data = peer.read_response();
    if (hs && hs->result == 0 && data && data->header.type == request_resp && data->data.size() == 100) ++served;
  }
  EXPECT_EQ(served, sessions);
  ASSERT_TRUE(kxtest::wait_for([&] { return active() == 0; }));
  loop_.call([&] {
    EXPECT_EQ(acceptor->area().refuse_connections, 0u);
    EXPECT_EQ(acceptor->area().new_connections, static_cast<std::uint32_t>(sessions));
    EXPECT_EQ(acceptor->idle_count(), 2u);
  });
}

// While a hub's name lookup hangs (a name server that does not answer), the loop goes on
// serving: every fetch of a peer is answered while the lookup is still hanging.
TEST_F(Acceptor_Test, PeersAreServedWhileAHubLookupHangs) {
  start_acceptor(100);
  kxtest::Blocking_Lookup hanging;  // fails once let through
  std::unique_ptr<Remote_Server> hub;
  loop_.call([&] {
    Remote_Server::Options o;
    o.lookup = hanging.lookup();
    hub = std::make_unique<Remote_Server>("rera.hub.example", 80, o, &loop_.proactor());
    EXPECT_EQ(hub->execute(std::make_unique<conveyor::Is_Rc_Online_Command>()), 0);
  });
  ASSERT_TRUE(hanging.wait_started(1));
  auto peer = connect(true);
  for (std::uint64_t i = 0; i < 50; ++i) {
    peer->send(request_command(i * 1000, 1000));
    auto r = peer->read_response();
    ASSERT_TRUE(r && r->header.type == request_resp && r->data.size() == 1000) << "fetch " << i;
  }
  EXPECT_EQ(hanging.finished(), 0);
  hanging.open();
  // The command ends with the lookup's failure.
  ASSERT_TRUE(wait_on_loop([&] { return hub->idle(); }));
  loop_.call([&] {
    EXPECT_EQ(hub->status(), Remote_Server::STATUS_ERROR);
    hub.reset();
  });
}

TEST_F(Acceptor_Test, FiniSaysSoEveryTimeAndOnce) {
  kxtest::Captured_Log log("P2P_Asynch_Acceptor");
  auto fini_lines = [&] {
    const auto lines = log.lines();
    return std::count_if(lines.begin(), lines.end(), [](const auto& l) { return l.text == "fini"; });
  };
  loop_.call([&] {
    // Never initialised: no check timer was set.
    P2P_Asynch_Acceptor bare(*cache_, config, nullptr, &loop_.proactor(), window_);
    EXPECT_EQ(bare.fini(), 0);
  });
  EXPECT_EQ(fini_lines(), 1);
  start_acceptor(100);
  loop_.call([&] {
    EXPECT_EQ(acceptor->fini(), 0);
    acceptor.reset();  // the destructor stops the check without another line
  });
  EXPECT_EQ(fini_lines(), 2);
}

// Many more peers than handlers connect at once while the loop is busy: the kernel queues every
// one of them, and once the loop runs again each admitted peer is served and each of the rest
// is closed at once without a byte, instead of waiting out SYN retransmissions.
TEST_F(Acceptor_Test, BurstWhileTheLoopIsBusyIsAdmittedOrRefusedAtOnce) {
  constexpr std::size_t handlers = 50;
  constexpr std::size_t clients = 300;
  start_acceptor(handlers);
  std::promise<void> release;
  loop_.proactor().post_completion(std::make_unique<Loop_Hold>(release.get_future().share()));

  std::vector<std::unique_ptr<Burst_Client>> burst;
  for (std::size_t i = 0; i < clients; ++i) {
    burst.push_back(std::make_unique<Burst_Client>());
    ASSERT_TRUE(start_connect(*burst.back(), port_));
  }
  const bool all_queued = kxtest::wait_for(
      [&] { return std::all_of(burst.begin(), burst.end(), [](const auto& c) { return connected(*c); }); },
      std::chrono::seconds(10));
  const Bytes greeting = [&] {
    Bytes b = handshake_command(gcid_b, 1000);
    const Bytes i = interested_command();
    b.insert(b.end(), i.begin(), i.end());
    return b;
  }();
  for (const auto& c : burst) {
    if (connected(*c)) ::send(c->fd, greeting.data(), greeting.size(), MSG_NOSIGNAL);
  }
  release.set_value();
  ASSERT_TRUE(all_queued) << "the listen queue dropped connections of the burst";

  ASSERT_TRUE(kxtest::wait_for([&] {
    std::size_t settled = 0;
    for (const auto& c : burst) {
      take_input(*c);
      if (c->closed || c->greeted()) ++settled;
    }
    return settled == clients;
  }));
  std::size_t admitted = 0;
  std::size_t refused = 0;
  for (const auto& c : burst) {
    if (c->greeted() && !c->closed) ++admitted;
    if (c->closed && c->in.empty()) ++refused;
  }
  EXPECT_EQ(admitted, handlers);
  EXPECT_EQ(refused, clients - handlers);
  const Upload_Stat_Area area = check();
  EXPECT_EQ(area.refuse_connections, clients - handlers);
  EXPECT_EQ(area.new_connections, handlers);
  EXPECT_EQ(active(), handlers);
}

}  // namespace
