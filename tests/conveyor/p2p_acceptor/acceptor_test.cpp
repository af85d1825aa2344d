// The acceptor's admission, reclaiming and cut rules over real connections, with an injected
// session clock and the check run by hand.
#include "conveyor/p2p/acceptor/p2p_asynch_acceptor.h"
#include "tests/conveyor/p2p_session/session_fixture.h"
#include "tests/support/captured_log.h"
#include "tests/support/wait_for.h"

#include <arpa/inet.h>
#include <netinet/in.h>

namespace {

using namespace p2ppeer;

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
  // Fills every handler: n peers, each connected and seen by the acceptor.
  std::vector<std::unique_ptr<Peer>> fill(std::size_t n) {
    std::vector<std::unique_ptr<Peer>> peers;
    for (std::size_t i = 0; i < n; ++i) {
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

}  // namespace
