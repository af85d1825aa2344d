// The monitor connection: framing, pipelining, queued answers, bad frames and closes, the
// listener's address.
#include "tessera/listeners/monitor_client_session.h"
#include "tests/support/captured_log.h"
#include "tests/support/wait_for.h"
#include "tests/tessera/listener_support/silent_peer.h"
#include "tests/tessera/monitor/monitor_fixture.h"

#include <arpa/inet.h>

#include <fstream>

using namespace monitortest;
using kxtest::concat;
using kxtest::counted;
using kxtest::le;

namespace {

const Bytes get_scan_rate = frame(125);
const Bytes get_server_info = frame(141);

Bytes dir_is_readable(const std::string& dir) { return frame(127, counted(dir)); }
Bytes get_all_seeds() { return frame(131, {1}); }

}  // namespace

class Monitor_Session : public Monitor_Fixture {};

TEST_F(Monitor_Session, PipelinedFramesAreAnsweredInOrderOnOneConnection) {
  start();
  Wire_Client client(port);
  client.send(concat({frame(123, concat({le(1, 4), counted("/m")})), get_server_info, get_scan_rate,
                      dir_is_readable("/no/such/dir")}));
  for (std::uint16_t type : {124, 142, 126, 128}) {
    std::optional<Frame> answer = client.read_frame();
    ASSERT_TRUE(answer) << type;
    EXPECT_EQ(answer->type, type);
  }
}

TEST_F(Monitor_Session, FrameArrivingOneByteAtATimeIsAssembled) {
  start();
  Wire_Client client(port);
  client.send_bytewise(dir_is_readable(root_.string()));
  std::optional<Frame> answer = client.read_frame();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, 128);
  Wire_Reader r(answer->payload);
  EXPECT_EQ(r.str(), root_.string());
  EXPECT_EQ(r.i16(), 1);
  EXPECT_TRUE(r.at_end());
}

// Each bad frame closes its own connection; a connection beside it is served throughout.
TEST_F(Monitor_Session, BadFramesCloseOnlyTheirConnection) {
  start();
  kxtest::Captured_Log log("MonitorClientSession");
  // 4 + 2 + 4 + the path: a frame of exactly the 4 MiB limit.
  const std::string longest_dir(4 * 1024 * 1024 - 10, 'd');
  struct Case {
    const char* what;
    Bytes bytes;
    bool answered;
  } cases[] = {
      {"length above 4 MiB - 4", concat({le(4194301, 4), le(127, 2)}), false},
      {"length 0xFFFFFFFF", le(0xFFFFFFFF, 4), false},
      {"length 0", le(0, 4), false},
      {"length 1", concat({le(1, 4), Bytes{0x7F}}), false},
      {"type id 200", frame(200), false},
      {"list count above the bytes", frame(135, concat({Bytes{1}, le(3, 4), Bytes{0}, counted("a"), Bytes{0}, counted("b")})), false},
      {"frame of 4 MiB", dir_is_readable(longest_dir), true},
  };
  Wire_Client bystander(port);
  for (const Case& c : cases) {
    Wire_Client client(port);
    client.send(c.bytes);
    if (c.answered) {
      std::optional<Frame> answer = client.read_frame();
      ASSERT_TRUE(answer) << c.what;
      Wire_Reader r(answer->payload);
      EXPECT_EQ(r.str(), longest_dir);
      EXPECT_EQ(r.i16(), 0);
    } else {
      EXPECT_TRUE(client.closed_by_server()) << c.what;
    }
    bystander.send(get_scan_rate);
    std::optional<Frame> answer = bystander.read_frame();
    ASSERT_TRUE(answer) << c.what;
    EXPECT_EQ(answer->type, 126) << c.what;
  }
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "decode command failed!"));
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "frame length 4194301 above 4194300"));
}

// A response type decodes but has no handler: no answer, and the connection reads on.
TEST_F(Monitor_Session, FrameOfAResponseTypeIsSkipped) {
  start();
  kxtest::Captured_Log log("MonitorClientSession");
  Wire_Client client(port);
  client.send(concat({frame(124, le(0, 2)), get_server_info}));
  std::optional<Frame> answer = client.read_frame();
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, 142);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "unknown cmd type: 124"));
}

// A peer that goes away in the middle of a frame, or of the answers, leaves nothing behind but
// the session's destruction; the listener serves the next connection.
TEST_F(Monitor_Session, PeerClosingMidFrameOrMidAnswerEndsOnlyItsSession) {
  for (int i = 0; i < 200; ++i) {
    catalogue.records.push_back(seed("/media/" + std::string(300, 'x') + std::to_string(i), 1000, std::string(40, 'A'), 10, 1));
  }
  start();
  kxtest::Captured_Log log("MonitorClientSession");
  const Bytes request = dir_is_readable("/media");
  struct Case {
    const char* what;
    Bytes sent;
  } cases[] = {
      {"two bytes of the length", Bytes(request.begin(), request.begin() + 2)},
      {"half a frame", Bytes(request.begin(), request.begin() + 9)},
      {"answers in flight", concat({get_all_seeds(), get_all_seeds(), get_all_seeds(), get_all_seeds()})},
  };
  for (const Case& c : cases) {
    {
      Wire_Client client(port);
      client.send(c.sent);
      ASSERT_TRUE(eventually([this] { return acceptor->session_count() == 1; })) << c.what;
      client.abort();
    }
    EXPECT_TRUE(eventually([this] { return acceptor->session_count() == 0; })) << c.what;
  }
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "~MonitorClientSession"));
  EXPECT_EQ(ask(get_server_info).type, 142);
}

// Most a socket's send buffer may grow to, in bytes.
std::size_t send_buffer_limit() {
  std::ifstream in("/proc/sys/net/ipv4/tcp_wmem");
  std::size_t low = 0, initial = 0, most = 0;
  if (in >> low >> initial >> most) return most;
  return 4u << 20;
}

// Answers to requests sent without reading are queued, not overwritten, and come out whole and
// in order once the peer reads. Enough of them to fill the kernel's buffers, so that the session
// stops reading while they wait and must take up reading again as they drain.
TEST_F(Monitor_Session, AnswersQueueWhileThePeerDoesNotRead) {
  for (int i = 0; i < 300; ++i) {
    catalogue.records.push_back(
        seed("/media/" + std::string(200, static_cast<char>('a' + i % 26)) + std::to_string(i), 1000u + i,
             std::string(40, 'B'), 10, 1));
  }
  start();
  Wire_Client client(port, 16 * 1024);
  const Frame one = ask(get_all_seeds());
  const std::size_t requests = (send_buffer_limit() + MonitorClientSession::k_max_queued_bytes) / one.payload.size() + 4;
  Bytes burst;
  for (std::size_t i = 0; i < requests; ++i) burst = concat({burst, get_all_seeds(), get_scan_rate});
  client.send(burst);
  // Once the kernel's buffers are full the session stops taking requests: the count of those
  // handled holds still short of the burst.
  const int before = on_loop([this] { return catalogue.loaded_files_calls; });
  int handled = -1;
  for (int still = 0; still < 20; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
    int now = on_loop([this] { return catalogue.loaded_files_calls; }) - before;
    still = now == handled ? still + 1 : 0;
    handled = now;
  }
  EXPECT_LT(handled, static_cast<int>(requests));
  for (std::size_t i = 0; i < requests; ++i) {
    std::optional<Frame> seeds = client.read_frame();
    ASSERT_TRUE(seeds) << i;
    EXPECT_EQ(seeds->type, 132);
    EXPECT_EQ(seeds->payload, one.payload) << i;
    std::optional<Frame> progress = client.read_frame();
    ASSERT_TRUE(progress) << i;
    EXPECT_EQ(progress->type, 126);
  }
}

TEST_F(Monitor_Session, SessionsStillOpenCloseWithTheListener) {
  start();
  kxtest::Captured_Log log("MonitorClientSession");
  Wire_Client a(port), b(port);
  a.send(le(10, 2));
  ASSERT_TRUE(eventually([this] { return acceptor->session_count() == 2; }));
  stop();
  EXPECT_TRUE(a.closed_by_server());
  EXPECT_TRUE(b.closed_by_server());
  EXPECT_TRUE(log.has(log4cplus::INFO_LOG_LEVEL, "~MonitorClientSession"));
}

TEST_F(Monitor_Session, ListenerBindsToLoopbackUnlessASettingWidensIt) {
  struct Case {
    const char* conf;
    const char* address;
  } cases[] = {
      {"", "127.0.0.1"},
      {"seedhost.monitor.bind.ip=\n", "127.0.0.1"},
      {"seedhost.monitor.bind.ip=monitor.example.net\n", "127.0.0.1"},
      {"seedhost.monitor.bind.ip=0.0.0.0\n", "0.0.0.0"},
      {"seedhost.monitor.bind.ip=10.1.2.3\n", "10.1.2.3"},
  };
  for (const Case& c : cases) {
    write("conf/seedhost.conf", c.conf);
    SeedHostApp settings;
    settings.set_config_file_name("../conf/seedhost.conf");
    ASSERT_TRUE(settings.load_conf());
    ACE_INET_Addr a = Monitor_Acceptor::listen_address(settings, 7352);
    EXPECT_STREQ(a.get_host_addr(), c.address) << c.conf;
    EXPECT_EQ(a.get_port_number(), 7352) << c.conf;
  }
  start();
  EXPECT_STREQ(proactor::local_address_of(acceptor->get_handle()).get_host_addr(), "127.0.0.1");
}

// A port already taken leaves the service without its monitor listener; the operator learns
// from an ERROR line where and why.
TEST_F(Monitor_Session, ListenerOnATakenPortIsLeftOutWithAnError) {
  start();
  kxtest::Captured_Log log("seedhost");
  kxtest::Captured_Log acceptor_log("Monitor_Acceptor");
  EXPECT_TRUE(on_loop([this] { return open_monitor_listener(services, port, &proactor) == nullptr; }));
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "open client listen port failure."));
  EXPECT_TRUE(acceptor_log.has(log4cplus::ERROR_LOG_LEVEL, "cannot listen on monitor port 127.0.0.1:" +
                                                               std::to_string(port) + ": Address already in use"));
}

// A console connection that brings nothing is closed once its idle time is up, whether it sent
// nothing or half a frame; a full listener closes further connections at once.
TEST_F(Monitor_Session, IdleConnectionsAreClosedAndSurplusOnesRefused) {
  using namespace std::chrono_literals;
  start();
  EXPECT_EQ(acceptor->max_sessions(), 64u) << "the default";
  on_loop([this] {
    acceptor->set_idle_timeout(300ms);
    return true;
  });
  const std::string half_frame("\x10\x00\x00\x00\x7f", 5);
  for (const std::string& sent : {std::string(), half_frame}) {
    const kxtest::Silent_Peer_Ending e = kxtest::stay_silent_until_closed(port, sent);
    EXPECT_TRUE(e.closed) << sent.size() << " bytes sent";
    EXPECT_GE(e.after, 300ms);
  }

  stop();
  start("seedhost.monitor.max.connections=2\n");
  EXPECT_EQ(acceptor->max_sessions(), 2u);
  Wire_Client first(port);
  Wire_Client second(port);
  ASSERT_TRUE(first.connected());
  ASSERT_TRUE(second.connected());
  ASSERT_TRUE(kxtest::wait_for([this] { return on_loop([this] { return acceptor->session_count(); }) == 2u; }));
  const kxtest::Silent_Peer_Ending third = kxtest::stay_silent_until_closed(port);
  EXPECT_TRUE(third.closed);
  EXPECT_LT(third.after, std::chrono::milliseconds(60000)) << "closed at once, not after the idle time";
}
