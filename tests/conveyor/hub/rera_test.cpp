// The rera report against a hub on 127.0.0.1 that speaks the hub frame with its own code.
#include "common/hub_client/remote_server_event.h"
#include "common/nlib/gid_table.h"
#include "conveyor/hub/is_rc_online_command.h"
#include "conveyor/hub/peer_id.h"
#include "conveyor/hub/rera_server_proxy.h"
#include "platform/proactor/proactor.h"
#include "tests/peers/hub/test_hub.h"
#include "tests/support/run_loop.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

using conveyor::Rera_Server_Proxy;
using Res = conveyor::Rera_Server_Proxy::Res;
using test_peers::Bytes;
using test_peers::Hub_Behaviour;
using test_peers::Hub_Request;
using test_peers::Test_Hub;
namespace wire = test_peers::hub_wire;

namespace {

const std::string peer_id = "001A2B3C4D5E0000";

// Records 1..n: file size i, ids of 20 bytes that carry i.
std::vector<Res> records(int n, std::uint64_t base = 0) {
  std::vector<Res> list;
  for (int i = 1; i <= n; ++i) {
    list.emplace_back(std::string(20, static_cast<char>(i)), base + static_cast<std::uint64_t>(i),
                      std::string(20, static_cast<char>(100 + i)));
  }
  return list;
}

// One request as the hub read it, decoded with the hub's own reader.
struct Rera_Request {
  std::uint8_t id = 0xFF;
  std::string peer_id;
  std::vector<std::uint64_t> sizes;  // Report_Rc_List: the records' file sizes in wire order
  std::vector<std::uint32_t> record_lengths;
  std::uint32_t trailer = 0;
  bool ok = false;
};

Rera_Request parse(const Hub_Request& r) {
  Rera_Request q;
  wire::Reader in{r.plain};
  q.id = in.u8();
  q.peer_id = in.string();
  if (q.id == 2) {
    std::uint32_t n = in.u32();
    for (std::uint32_t i = 0; i < n && in.ok; ++i) {
      q.record_lengths.push_back(in.u32());
      in.string();
      q.sizes.push_back(in.u64());
      in.string();
    }
    q.trailer = in.u32();
  }
  q.ok = in.ok && in.at == r.plain.size() && r.version == 1 && r.deciphered;
  return q;
}

// The hub's answers: Is_Rc_Online with (result, should), Report_Rc_List with result.
struct Answers {
  std::uint8_t online_result = 0;
  std::uint32_t should = 1;
  std::uint8_t report_result = 0;
};

Bytes answer(const Hub_Request& r, const Answers& a) {
  Bytes b;
  if (!r.plain.empty() && r.plain[0] == 0) {
    wire::put_u8(b, 1);
    wire::put_u8(b, a.online_result);
    wire::put_u32(b, a.should);
  } else {
    wire::put_u8(b, 3);
    wire::put_u8(b, a.report_result);
  }
  return b;
}

// A hub that holds every report chunk until released. It lets go when it is destroyed, before
// the hub stops, so that a test ending early cannot hang on a chunk still held.
struct Held_Hub {
  std::atomic<bool> release{false};
  Test_Hub hub{[this](const Hub_Request& r) {
    while (r.plain[0] == 2 && !release) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return answer(r, {});
  }};
  ~Held_Hub() { release = true; }
};

class Rera : public ::testing::Test {
 protected:
  void SetUp() override {
    conveyor::set_adapter_source([] {
      return std::vector<conveyor::Network_Adapter>{{"eth0", std::string("\x00\x1A\x2B\x3C\x4D\x5E", 6)}};
    });
  }
  void TearDown() override { conveyor::set_adapter_source(nullptr); }

  std::unique_ptr<Rera_Server_Proxy> proxy(const Test_Hub& hub, ACE_Time_Value deadline = ACE_Time_Value(20)) {
    return std::make_unique<Rera_Server_Proxy>("127.0.0.1", hub.port(), deadline, &loop_);
  }

  // Runs the loop until the hub has read n requests and the proxy is idle again.
  void settle(const Test_Hub& hub, Rera_Server_Proxy& p, std::size_t n) {
    ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return hub.requests().size() >= n && p.server().idle(); }))
        << "requests " << hub.requests().size();
    ACE_Time_Value linger(0, 100 * 1000);
    loop_.run_event_loop(linger);
    ASSERT_EQ(hub.requests().size(), n);
  }

  std::vector<Rera_Request> seen(const Test_Hub& hub) {
    std::vector<Rera_Request> out;
    for (const Hub_Request& r : hub.requests()) {
      out.push_back(parse(r));
      EXPECT_TRUE(out.back().ok) << "request " << out.size();
      EXPECT_EQ(out.back().peer_id, peer_id);
    }
    return out;
  }

  static std::vector<std::uint64_t> range(std::uint64_t from, std::uint64_t down_to) {
    std::vector<std::uint64_t> v;
    for (std::uint64_t i = from; i >= down_to; --i) v.push_back(i);
    return v;
  }

  proactor::Proactor loop_;
};

}  // namespace

TEST_F(Rera, TwentyFiveRecordsGoInChunksFromTheTail) {
  Test_Hub hub([](const Hub_Request& r) { return answer(r, {}); });
  auto p = proxy(hub);
  p->report_rcs(records(25), false);
  settle(hub, *p, 4);
  auto s = seen(hub);
  EXPECT_EQ(s[0].id, 0);
  EXPECT_EQ(hub.requests()[0].plain.size(), 21u);
  for (int i = 1; i < 4; ++i) {
    EXPECT_EQ(s[i].id, 2);
    EXPECT_EQ(s[i].trailer, 1u);
  }
  EXPECT_EQ(s[1].sizes, range(25, 16));
  EXPECT_EQ(s[2].sizes, range(15, 6));
  EXPECT_EQ(s[3].sizes, range(5, 1));
  EXPECT_EQ(p->pending(), 0u);
}

TEST_F(Rera, BodySizesAndRecordLengths) {
  struct Case {
    const char* what;
    std::vector<Res> list;
    std::size_t body;
    std::uint32_t record_length;
  } cases[] = {
      {"one record", records(1), 89, 56},
      {"ten records", records(10), 629, 56},
      {"empty ids", {Res("", 7, "")}, 29 + 20, 16},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Test_Hub hub([](const Hub_Request& r) { return answer(r, {}); });
    auto p = proxy(hub);
    p->report_rcs(c.list, false);
    settle(hub, *p, 2);
    auto s = seen(hub);
    EXPECT_EQ(hub.requests()[1].plain.size(), c.body);
    // A whole number of cipher blocks, padding included, goes on the wire.
    EXPECT_EQ(hub.requests()[1].body_length, (c.body / 16 + 1) * 16);
    for (std::uint32_t l : s[1].record_lengths) EXPECT_EQ(l, c.record_length);
  }
}

TEST_F(Rera, WhatTheHubAnswersDecidesTheReport) {
  struct Case {
    const char* what;
    Answers answers;
    bool force;
    std::size_t requests;
  } cases[] = {
      {"should 0, not forced: only the question", {0, 0, 0}, false, 1},
      {"should 0, forced: the list all the same", {0, 0, 0}, true, 3},
      {"question failed: no report even when forced", {1, 1, 0}, true, 1},
      {"failed chunk: the next one still goes", {0, 1, 5}, false, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Answers a = c.answers;
    Test_Hub hub([a](const Hub_Request& r) { return answer(r, a); });
    auto p = proxy(hub);
    p->report_rcs(records(12), c.force);
    settle(hub, *p, c.requests);
  }
}

TEST_F(Rera, ForcedReportWhileAChunkIsOutReplacesWhatIsPending) {
  Held_Hub held;
  auto p = proxy(held.hub);
  p->report_rcs(records(25), false);
  ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return held.hub.requests().size() >= 2; }));
  // Unforced while busy: dropped. Forced: the new list replaces the rest of the old.
  p->report_rcs(records(3, 1000), false);
  EXPECT_EQ(p->pending(), 15u);
  p->report_rcs(records(12, 1000), true);
  EXPECT_EQ(p->pending(), 12u);
  held.release = true;
  settle(held.hub, *p, 4);
  auto s = seen(held.hub);
  EXPECT_EQ(s[1].sizes, range(25, 16));
  EXPECT_EQ(s[2].sizes, range(1012, 1003));
  EXPECT_EQ(s[3].sizes, range(1002, 1001));
}

TEST_F(Rera, HubClosingMidReportDropsPendingAndForcesTheNextReport) {
  Test_Hub hub([](const Hub_Request& r) { return answer(r, {0, 0, 0}); });
  // Question answered should 0 but forced; first chunk answered; the second one closes.
  hub.script({Hub_Behaviour::answer, Hub_Behaviour::answer, Hub_Behaviour::close_after_request});
  auto p = proxy(hub);
  p->report_rcs(records(25), true);
  settle(hub, *p, 3);
  EXPECT_EQ(p->pending(), 0u);
  // Unforced, and the hub says it holds the list: all of it goes all the same.
  p->report_rcs(records(25), false);
  settle(hub, *p, 3 + 4);
  auto s = seen(hub);
  EXPECT_EQ(s[3].id, 0);
  EXPECT_EQ(s[4].sizes, range(25, 16));
  EXPECT_EQ(s[6].sizes, range(5, 1));
}

TEST_F(Rera, SilentHubFailsAtTheDeadlineAndTheNextReportGoesOut) {
  Test_Hub hub([](const Hub_Request& r) { return answer(r, {0, 0, 0}); });
  hub.script({Hub_Behaviour::silent});
  auto p = proxy(hub, ACE_Time_Value(0, 300 * 1000));
  struct Errors : NLib::IEvent_Listener {
    std::vector<std::uint32_t> codes;
    void on_event(NLib::Event* e) override { codes.push_back(static_cast<Remote_Server_Event*>(e)->error_code()); }
  } errors;
  p->server().add_event_listener(NLib::RSE::io_error, &errors);
  p->report_rcs(records(5), false);
  ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return !errors.codes.empty(); }));
  EXPECT_EQ(errors.codes, std::vector<std::uint32_t>{ETIMEDOUT});
  EXPECT_TRUE(p->server().idle());
  // Forced by the error: the whole list goes although the hub says should 0.
  p->report_rcs(records(5), false);
  settle(hub, *p, 3);
  EXPECT_EQ(seen(hub)[2].sizes, range(5, 1));
  p->server().remove_event_listener(NLib::RSE::io_error, &errors);
}

TEST_F(Rera, EmptyListCancelsAndUnreachableHubReportsFromTheLoop) {
  Held_Hub held;
  auto p = proxy(held.hub);
  p->report_rcs(records(25), false);
  ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return held.hub.requests().size() >= 2; }));
  p->report_rcs(std::vector<Res>{}, false);
  EXPECT_EQ(p->pending(), 0u);
  held.release = true;
  settle(held.hub, *p, 2);

  // No hub at all: the command cannot even connect; the proxy is idle again afterwards.
  auto unreachable = std::make_unique<Rera_Server_Proxy>("rera.hub.invalid", 80, ACE_Time_Value(5), &loop_);
  unreachable->report_rcs(records(3), false);
  EXPECT_FALSE(unreachable->server().idle()) << "the error comes from the loop, not from inside the call";
  ASSERT_TRUE(kxtest::run_loop_until(loop_, [&] { return unreachable->server().idle(); }));
  EXPECT_EQ(unreachable->pending(), 0u);
}
