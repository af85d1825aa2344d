/*
 * Drives a real transfer acceptor over loopback sockets and checks both the bytes it answers and
 * the orders it leaves on a shared queue. A test first adjusts the limits if it needs to, then
 * calls listen(), which opens a port picked by the system and runs the event loop on a second
 * thread. Senders then connect from the test thread, and waiting until the listener closes the
 * connection is what makes it right to look at the queue. TearDown stops that thread and finishes
 * the remaining sessions itself. The sender filter is also tested alone, without sockets.
 */
#include "platform/proactor/proactor.h"
#include "tessera/listeners/transfer_acceptor.h"
#include "tests/support/captured_log.h"
#include "tests/support/run_loop.h"
#include "tests/support/wait_for.h"
#include "tests/peers/rc_sender.h"
#include "tests/tessera/listener_support/silent_peer.h"

#include "common/socket_helpers.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>

using namespace kxtest;

namespace {

class Transfer_Listener_Test : public ::testing::Test {
 protected:
  // The listener on 127.0.0.1 with its own event loop on a thread of its own.
  void listen(const std::string& allow_ips = "", const std::string& report_ip = "") {
    // A loop that TearDown has ended must be reset before it can run again; one test calls
    // listen() once per case on the same fixture.
    loop_.reset_event_loop();
    acceptor_ = std::make_unique<Transfer_Acceptor>(
        Transfer_Sender_Filter(allow_ips, [report_ip] { return report_ip; }), queue);
    // Both limits are in place before the port opens, so no connection is accepted under other
    // values.
    acceptor_->set_idle_timeout(idle_timeout);
    acceptor_->set_max_connections(max_connections);
    // Port 0 lets the system pick a free port, which getsockname then reads back. A failed
    // assertion leaves only listen(), not the calling test, and port then keeps its earlier value.
    ASSERT_EQ(acceptor_->open_listener(ACE_INET_Addr(static_cast<u_short>(0), "127.0.0.1"), &loop_), 0);
    sockaddr_in at{};
    socklen_t size = sizeof at;
    ::getsockname(acceptor_->get_handle(), reinterpret_cast<sockaddr*>(&at), &size);
    port = ntohs(at.sin_port);
    // Started last: up to here only the test thread touches the loop and the acceptor.
    thread_ = std::thread([this] { loop_.run_event_loop(); });
  }
  void TearDown() override {
    // The loop's thread must have ended before the loop is run again on this thread below. Calling
    // TearDown twice does no harm: the second time the thread is no longer joinable and the
    // acceptor is null.
    loop_.end_event_loop();
    if (thread_.joinable()) thread_.join();
    // The tests' peers have gone, but their closes may not have reached the loop yet: run it here
    // until every session has seen its close and freed itself.
    loop_.reset_event_loop();
    if (acceptor_) {
      EXPECT_TRUE(kxtest::run_loop_until(loop_, [&] { return acceptor_->connection_count() == 0; },
                                         std::chrono::seconds(10)));
    }
    acceptor_.reset();
  }

  // Takes orders until the queue is empty and does not wait for more, so call it only after the
  // answer has arrived. It also leaves the queue empty for the next case.
  std::vector<CFileInfo> drain() {
    std::vector<CFileInfo> all;
    CFileInfo f;
    while (queue.try_pop(f)) all.push_back(f);
    return all;
  }

  // Declared before the acceptor, which fills it, and therefore destroyed after it.
  Transfer_Queue queue{transfer_queue_capacity};
  std::uint16_t port = 0;
  // listen() reads this and the cap below, so a change made after that call has no effect on the
  // open listener.
  std::chrono::milliseconds idle_timeout = TransferSessionHandler::default_idle_timeout;
  std::size_t max_connections = 64;

 private:
  proactor::Proactor loop_;
  std::unique_ptr<Transfer_Acceptor> acceptor_;
  std::thread thread_;
};

// An Order names each id by a small number, which id_bytes expands to the 20 raw bytes that the
// queue entry holds.
void expect_order(const CFileInfo& got, const Order& sent) {
  EXPECT_EQ(got.address, sent.address);
  EXPECT_EQ(got.port, sent.port);
  EXPECT_EQ(Bytes(got.cid, got.cid + 20), id_bytes(sent.cid));
  EXPECT_EQ(Bytes(got.gcid, got.gcid + 20), id_bytes(sent.gcid));
  EXPECT_EQ(got.file_size, sent.size);
}

}  // namespace

TEST_F(Transfer_Listener_Test, OrdersReachTheQueueInListedOrderHoweverTheFrameArrives) {
  listen();
  // The values sit at the edges of their fields: ports 1 and 65535, a size of 0, and 5000000000,
  // which does not fit in 32 bits (at most 4294967295).
  const std::vector<Order> orders = {{"10.0.0.7", 2668, 0x10, 0x40, 1000},
                                     {"192.168.100.200", 65535, 0x20, 0x50, 5000000000ULL},
                                     {"172.16.0.1", 1, 0x30, 0x60, 0}};
  const Bytes frame = notify_frame(orders);
  struct Case {
    const char* name;
    std::vector<std::size_t> pieces;
  };
  // Each number is the length of one piece and the remainder goes last, so size - 1 ones send
  // every byte by itself. Likewise {1, 9} cuts after bytes 1 and 10, both inside the 16-byte
  // header, and {16, 7, 30} cuts after 16, 23 and 53.
  std::vector<std::size_t> bytewise(frame.size() - 1, 1);
  const Case cases[] = {{"whole", {}}, {"header split", {1, 9}}, {"header then body split", {16, 7, 30}},
                        {"byte by byte", bytewise}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rc_Sender sender(port);
    ASSERT_TRUE(sender.connected());
    sender.send(frame, c.pieces);
    const std::optional<Bytes> answer = sender.receive_until_closed();
    ASSERT_TRUE(answer);
    EXPECT_EQ(without_time(*answer), answer_frame(0));
    const std::vector<CFileInfo> queued = drain();
    ASSERT_EQ(queued.size(), orders.size());
    for (std::size_t i = 0; i < orders.size(); ++i) expect_order(queued[i], orders[i]);
  }
}

TEST_F(Transfer_Listener_Test, QueueHoldsAtMostOneHundredOrders) {
  listen();
  Captured_Log log("TransferSessionHandler");
  std::vector<Order> orders;
  // The file size serves as a serial number, so the sizes 0 and 99 at the two ends below show that
  // the first hundred orders were kept and the last fifty dropped. The sender is still answered 0.
  for (int i = 0; i < 150; ++i) orders.push_back({"10.0.0.7", 2668, 0x10, 0x40, static_cast<std::uint64_t>(i)});
  Rc_Sender sender(port);
  sender.send(notify_frame(orders));
  const std::optional<Bytes> answer = sender.receive_until_closed();
  ASSERT_TRUE(answer);
  EXPECT_EQ(without_time(*answer), answer_frame(0));
  const std::vector<CFileInfo> queued = drain();
  ASSERT_EQ(queued.size(), 100u);
  EXPECT_EQ(queued.front().file_size, 0u);
  EXPECT_EQ(queued.back().file_size, 99u);
  EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL, "hand-off queue full: 50 of 150 files dropped"));
}

TEST_F(Transfer_Listener_Test, UndecodableOrdersAreAnsweredOne) {
  listen();
  Captured_Log log("TransferSessionHandler");
  const Order good{"10.0.0.7", 2668, 0x10, 0x40, 1000};
  Order short_cid = good;
  // One byte short of the 20 that an id needs.
  short_cid.cid_length = 19;
  struct Case {
    const char* name;
    Bytes frame;
    std::uint32_t result;
  };
  // An empty list is well formed, so it gets 0 although it queues nothing. The frame that counts
  // three files but carries two is refused as a whole: its two good orders must not reach the
  // queue. The last frame has a valid header and a body length of 0, so there is no command to
  // decode.
  const Case cases[] = {
      {"empty list", notify_frame({}), 0},
      {"count above the files", notify_frame({good, good}, 3), 1},
      {"response type", notify_frame({good}, std::nullopt, 102), 1},
      {"short CID", notify_frame({short_cid}), 1},
      {"header only", concat({be(10, 4), be(0x4B78D2E5, 4), be(0, 4), be(0, 4)}), 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rc_Sender sender(port);
    sender.send(c.frame);
    const std::optional<Bytes> answer = sender.receive_until_closed();
    ASSERT_TRUE(answer);
    EXPECT_EQ(without_time(*answer), answer_frame(c.result));
    EXPECT_EQ(queue.size(), 0);
  }
  EXPECT_TRUE(log.has(log4cplus::ERROR_LOG_LEVEL, "decode notify_send_rc_cmd error"));
  // The destructor's message shows that a session object was freed, not merely that its socket was
  // closed.
  EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, "~TransferSessionHandler"));
}

TEST_F(Transfer_Listener_Test, BadOrOversizedFramesCloseTheConnectionUnanswered) {
  listen();
  const Bytes good = notify_frame({{"10.0.0.7", 2668, 0x10, 0x40, 1000}});
  Bytes little_endian_header = good;
  // Reverses each of the four header words in place: the version 10, sent as 00 00 00 0A, becomes
  // 0A 00 00 00, which reads as 167772160 in big-endian order.
  for (int word = 0; word < 4; ++word) std::reverse(little_endian_header.begin() + 4 * word,
                                                    little_endian_header.begin() + 4 * word + 4);
  // The cut frames end the sending side; the others leave it open, so that only the listener
  // can end the connection.
  struct Case {
    const char* name;
    Bytes bytes;
    bool end_sending;
  };
  // The cap covers header and body together: 65521 + 16 is 65537, one above 65536. The length
  // 0xFFFFFFFF guards against wrap-around, since adding 16 to it in 32 bits gives 15, which would
  // look small enough. Neither frame sends a body, so the header alone must cause the close.
  const Case cases[] = {
      {"version 11", concat({be(11, 4), Bytes(good.begin() + 4, good.end())}), false},
      {"other magic", concat({be(10, 4), be(0x4C27D9E5, 4), Bytes(good.begin() + 8, good.end())}), false},
      {"little-endian header", little_endian_header, false},
      {"body above the cap", concat({be(10, 4), be(0x4B78D2E5, 4), be(0, 4), be(65536 - 16 + 1, 4)}), false},
      {"largest body length", concat({be(10, 4), be(0x4B78D2E5, 4), be(0, 4), be(0xFFFFFFFF, 4)}), false},
      {"cut in the header", Bytes(good.begin(), good.begin() + 10), true},
      {"cut in the body", Bytes(good.begin(), good.end() - 1), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Rc_Sender sender(port);
    sender.send(c.bytes);
    // A cut frame is only incomplete, and the listener would wait for the rest; the end of the
    // stream tells it that nothing more will come.
    if (c.end_sending) sender.end_sending();
    const std::optional<Bytes> answer = sender.receive_until_closed();
    // An answer that is present but empty means the connection was closed without a byte; no value
    // means it was still open.
    ASSERT_TRUE(answer);
    EXPECT_TRUE(answer->empty());
    EXPECT_EQ(queue.size(), 0);
  }
}

TEST_F(Transfer_Listener_Test, OnlyAllowedSendersMayOrder) {
  struct Case {
    const char* name;
    std::string allow_ips;
    std::string report_ip;
    const char* from;
    bool taken;
  };
  const Case cases[] = {
      {"this machine", "", "", "127.0.0.1", true},
      {"another address", "", "", "127.0.0.2", false},
      {"listed in the setting", "127.0.0.9, 127.0.0.2", "", "127.0.0.2", true},
      {"listed among bad entries", "nonsense;127.0.0.2 300.1.1.1", "", "127.0.0.2", true},
      {"the report server", "", "127.0.0.3", "127.0.0.3", true},
      {"not the report server", "127.0.0.4", "127.0.0.3", "127.0.0.2", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A fresh capture for each case keeps an earlier refusal from satisfying this case's check.
    Captured_Log log("Transfer_Acceptor");
    listen(c.allow_ips, c.report_ip);
    Rc_Sender sender(port, c.from);
    sender.send(notify_frame({{"10.0.0.7", 2668, 0x10, 0x40, 1000}}));
    const std::optional<Bytes> answer = sender.receive_until_closed();
    ASSERT_TRUE(answer);
    if (c.taken) {
      EXPECT_EQ(without_time(*answer), answer_frame(0));
      EXPECT_EQ(drain().size(), 1u);
    } else {
      EXPECT_TRUE(answer->empty());
      EXPECT_EQ(queue.size(), 0);
      EXPECT_TRUE(log.has(log4cplus::WARN_LOG_LEVEL,
                          std::string("transfer order from ") + c.from + " refused: not an allowed sender"));
    }
    // Each case needs a filter of its own, so the listener is taken down here and opened again;
    // the framework's own call after the last case finds nothing left to do.
    TearDown();
  }
}

// The report server's address may be found after the listener opened (its name is looked up off
// the service thread): each check takes the address known at that moment.
TEST(Transfer_Sender_Filter, TakesTheReportServersAddressKnownAtEachCheck) {
  std::string report_server;
  Transfer_Sender_Filter filter("127.0.0.9", [&] { return report_server; });
  const std::uint32_t server = ip_from_string("127.0.0.3");
  EXPECT_FALSE(filter.allows(server));
  report_server = "127.0.0.3";
  EXPECT_TRUE(filter.allows(server));
  EXPECT_TRUE(filter.allows(ip_from_string("127.0.0.1")));
  EXPECT_TRUE(filter.allows(ip_from_string("127.0.0.9")));
  // Text that is not an address matches nobody, and the address that was valid before is not
  // remembered.
  report_server = "not an address";
  EXPECT_FALSE(filter.allows(server));
}

// An allowed sender that connects and then says nothing, or stops inside its header, does not
// hold the connection for ever.
TEST_F(Transfer_Listener_Test, IdleConnectionsAreClosed) {
  using namespace std::chrono_literals;
  idle_timeout = 300ms;
  listen("127.0.0.1");
  // The explicit length 3 is needed because the text begins with a zero byte and would otherwise
  // be taken as empty.
  for (const std::string& sent : {std::string(), std::string("\x00\x01\x02", 3)}) {
    const kxtest::Silent_Peer_Ending e = kxtest::stay_silent_until_closed(port, sent);
    EXPECT_TRUE(e.closed) << sent.size() << " bytes sent";
    // The lower bound shows that the idle timer ended the connection, not an immediate refusal.
    EXPECT_GE(e.after, 300ms);
  }
  EXPECT_TRUE(drain().empty());
}

// Beyond the cap a new connection is closed at once, unanswered; once a held one ends, orders
// are taken again.
TEST_F(Transfer_Listener_Test, ConnectionsBeyondTheCapAreClosedAtOnce) {
  max_connections = 2;
  listen("127.0.0.1");
  auto held = std::make_unique<Rc_Sender>(port);
  Rc_Sender other(port);
  ASSERT_TRUE(held->connected() && other.connected());
  Rc_Sender refused(port);
  const std::optional<Bytes> nothing = refused.receive_until_closed();
  ASSERT_TRUE(nothing) << "closed, not left waiting";
  EXPECT_TRUE(nothing->empty());

  // Frees one of the two places; the other sender stays connected to the end of the test.
  held.reset();
  const Order order{"10.0.0.7", 2668, 0x10, 0x40, 1000};
  // The listener notices the closed connection only when its loop gets to it, so early tries may
  // still be refused with an empty answer and are repeated.
  EXPECT_TRUE(kxtest::wait_for([&] {
    Rc_Sender sender(port);
    sender.send(notify_frame({order}));
    const std::optional<Bytes> answer = sender.receive_until_closed();
    return answer && !answer->empty() && without_time(*answer) == answer_frame(0);
  }, std::chrono::seconds(10)));
  const std::vector<CFileInfo> queued = drain();
  ASSERT_FALSE(queued.empty());
  expect_order(queued.back(), order);
}
