// Host names looked up off the loop: the answer comes back on the loop thread as a completion,
// a lookup that hangs holds up nothing else on the loop, and an abandoned one is forgotten at once.
#include "loopback.h"

#include "platform/proactor/host_resolver.h"
#include "platform/proactor/proactor.h"
#include "tests/support/blocking_lookup.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <thread>

using proactor::Host_Resolver;
using proactor::Proactor;
using looptest::run_for;
using looptest::run_until;

namespace {

struct Answer {
  int calls = 0;
  int error = -1;
  ACE_INET_Addr address;
  std::thread::id thread;
};

Host_Resolver::Done record(Answer& a) {
  return [&a](int error, const ACE_INET_Addr& address) {
    ++a.calls;
    a.error = error;
    a.address = address;
    a.thread = std::this_thread::get_id();
  };
}

struct Ticker : proactor::Handler {
  int fired = 0;
  void handle_time_out(const ACE_Time_Value&, const void*) override { ++fired; }
};

TEST(HostResolver, AnswersOnTheLoopThreadOnceWithThePortGiven) {
  Proactor p;
  struct Case {
    const char* host;
    int error;
  } cases[] = {{"localhost", 0}, {"no-such-host.invalid", -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.host);
    Host_Resolver resolver(&p);
    Answer a;
    ASSERT_EQ(resolver.resolve(c.host, 8080, record(a)), 0);
    EXPECT_TRUE(resolver.pending());
    EXPECT_EQ(a.calls, 0);  // never from inside resolve()
    ASSERT_TRUE(run_until(p, [&] { return a.calls == 1; }));
    run_for(p, 50);
    EXPECT_EQ(a.calls, 1);
    EXPECT_EQ(a.thread, std::this_thread::get_id());
    EXPECT_FALSE(resolver.pending());
    if (c.error == 0) {
      EXPECT_EQ(a.error, 0);
      EXPECT_EQ(a.address.get_port_number(), 8080);
      EXPECT_EQ(a.address.get_ip_address(), 0x7F000001u);
    } else {
      EXPECT_NE(a.error, 0);  // EADDRNOTAVAIL, or EAGAIN where no name server can be asked
    }
  }
}

TEST(HostResolver, AHangingLookupHoldsUpNothingElseOnTheLoop) {
  Proactor p;
  kxtest::Blocking_Lookup hanging("10.1.2.3");
  Host_Resolver resolver(&p, hanging.lookup());
  Answer a;
  ASSERT_EQ(resolver.resolve("hub.example", 80, record(a)), 0);
  ASSERT_TRUE(hanging.wait_started(1));
  // One lookup at a time.
  EXPECT_EQ(resolver.resolve("hub.example", 80, record(a)), -1);
  EXPECT_EQ(errno, EALREADY);
  // The loop goes on: twenty timer turns while the lookup still hangs.
  Ticker ticker;
  p.schedule_timer(ticker, nullptr, ACE_Time_Value(0, 1000), ACE_Time_Value(0, 1000));
  ASSERT_TRUE(run_until(p, [&] { return ticker.fired >= 20; }));
  EXPECT_EQ(hanging.finished(), 0);
  EXPECT_EQ(a.calls, 0);
  hanging.open();
  ASSERT_TRUE(run_until(p, [&] { return a.calls == 1; }));
  EXPECT_EQ(a.error, 0);
  EXPECT_EQ(a.address.get_port_number(), 80);
  EXPECT_STREQ(a.address.get_host_addr(), "10.1.2.3");
  p.cancel_timer(ticker);
}

TEST(HostResolver, AnAbandonedLookupIsForgottenAtOnceAndNeverAnswers) {
  Proactor p;
  kxtest::Blocking_Lookup hanging("10.1.2.3");
  Answer first, second;
  {
    Host_Resolver resolver(&p, hanging.lookup());
    ASSERT_EQ(resolver.resolve("a.example", 80, record(first)), 0);
    ASSERT_TRUE(hanging.wait_started(1));
    // A new lookup may start at once after an abandon; the abandoned one never answers.
    resolver.abandon();
    EXPECT_FALSE(resolver.pending());
    ASSERT_EQ(resolver.resolve("b.example", 81, record(second)), 0);
    ASSERT_TRUE(hanging.wait_started(2));
    // Destroying the resolver does not wait for the lookups that still hang (if it did, this
    // test would only get on when the gate opens by itself, a minute later).
  }
  EXPECT_EQ(hanging.finished(), 0);
  hanging.open();
  ASSERT_TRUE(hanging.wait_finished(2));
  run_for(p, 100);
  EXPECT_EQ(first.calls, 0);
  EXPECT_EQ(second.calls, 0);
}

TEST(HostResolver, NumericAddressesNeedNoLookup) {
  ACE_INET_Addr a;
  EXPECT_TRUE(names::Host_Lookups::numeric("127.0.0.2", 3076, a));
  EXPECT_EQ(a.get_ip_address(), 0x7F000002u);
  EXPECT_EQ(a.get_port_number(), 3076);
  EXPECT_FALSE(names::Host_Lookups::numeric("localhost", 3076, a));
  EXPECT_FALSE(names::Host_Lookups::numeric("127.0.0", 3076, a));
}

}  // namespace
