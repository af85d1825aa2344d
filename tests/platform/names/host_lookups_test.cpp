// The process's shared host-name lookups: one lookup in flight per name whoever asks, its answer
// (a failure too) reused for a while, a failed connect having the name looked up again (but not
// at every connect), and nobody held by a lookup that hangs.
#include "platform/names/host_lookups.h"
#include "tests/support/blocking_lookup.h"
#include "tests/support/wait_for.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace {

using names::Host_Answer;
using names::Host_Lookups;
using namespace std::chrono_literals;

// A clock that moves only when the test moves it.
struct Test_Clock {
  std::shared_ptr<std::atomic<std::int64_t>> ms = std::make_shared<std::atomic<std::int64_t>>(1000000);
  Host_Lookups::Clock clock() const {
    auto now = ms;
    return [now] { return std::chrono::steady_clock::time_point(std::chrono::milliseconds(now->load())); };
  }
  void advance(std::chrono::milliseconds by) { *ms += by.count(); }
};

// Asks and waits for the answer without a give-up (the gate opens at the latest after a minute).
Host_Answer waited(Host_Lookups& lookups, const std::string& host) {
  Host_Answer answer;
  EXPECT_TRUE(lookups.wait(host, answer, [] { return false; }));
  return answer;
}

TEST(Host_Lookups, ConcurrentAskersOfOneNameShareOneLookup) {
  kxtest::Blocking_Lookup hanging("10.1.2.3");
  Host_Lookups lookups(hanging.lookup());
  constexpr int askers = 8;
  std::atomic<int> answered{0};
  std::vector<std::thread> threads;
  for (int i = 0; i < askers; ++i) {
    threads.emplace_back([&] {
      const Host_Answer a = waited(lookups, "hub.example");
      if (a.error == 0 && std::string(a.address.get_host_addr()) == "10.1.2.3") ++answered;
    });
  }
  // And callbacks of the event-loop side, on the same lookup.
  std::atomic<int> called{0};
  for (int i = 0; i < askers; ++i) {
    Host_Answer now;
    EXPECT_EQ(lookups.ask("hub.example", now, [&](const Host_Answer& a) { called += a.error == 0; }),
              Host_Lookups::Asked::pending);
  }
  ASSERT_TRUE(hanging.wait_started(1));
  std::this_thread::sleep_for(100ms);  // every asker is in by now, or finds the answer later
  hanging.open();
  for (auto& t : threads) t.join();
  EXPECT_EQ(answered.load(), askers);
  EXPECT_TRUE(kxtest::wait_for([&] { return called.load() == askers; }, 30s));
  EXPECT_EQ(hanging.started(), 1);
  EXPECT_EQ(lookups.lookups_begun(), 1u);
  // Another name has its own lookup.
  EXPECT_EQ(waited(lookups, "other.example").error, 0);
  EXPECT_EQ(hanging.hosts(), "hub.example;other.example;");
}

// An answer, found or failed, is reused within the reuse time and looked up again after it.
TEST(Host_Lookups, AnswersAndFailuresAreReusedForAWhile) {
  struct Case {
    const char* what;
    std::string answer_ip;
    int error;
  } cases[] = {{"found", "10.1.2.3", 0}, {"failed", "", EADDRNOTAVAIL}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    kxtest::Blocking_Lookup lookup(c.answer_ip);
    lookup.open();
    Test_Clock clock;
    Host_Lookups lookups(lookup.lookup(), Host_Lookups::Timing{60s, 5s}, clock.clock());
    EXPECT_EQ(waited(lookups, "hub.example").error, c.error);
    clock.advance(59s);
    Host_Answer again;
    ASSERT_EQ(lookups.ask("hub.example", again), Host_Lookups::Asked::answered);
    EXPECT_EQ(again.error, c.error);
    EXPECT_EQ(lookup.started(), 1);
    clock.advance(1s);
    EXPECT_EQ(lookups.ask("hub.example", again), Host_Lookups::Asked::pending);
    EXPECT_EQ(waited(lookups, "hub.example").error, c.error);
    EXPECT_EQ(lookup.started(), 2);
  }
}

// A failed connect has the name looked up again, unless its answer is younger than the floor:
// a host that refuses every connect costs one lookup per floor, not one per connect.
TEST(Host_Lookups, AFailedConnectBringsANewLookupAtMostOncePerFloor) {
  kxtest::Blocking_Lookup lookup("10.1.2.3");
  lookup.open();
  Test_Clock clock;
  Host_Lookups lookups(lookup.lookup(), Host_Lookups::Timing{60s, 5s}, clock.clock());
  waited(lookups, "hub.example");
  Host_Answer answer;
  for (int i = 0; i < 10; ++i) {
    lookups.connect_failed("hub.example");
    EXPECT_EQ(lookups.ask("hub.example", answer), Host_Lookups::Asked::answered);
  }
  EXPECT_EQ(lookup.started(), 1);
  clock.advance(5s);
  lookups.connect_failed("hub.example");
  EXPECT_EQ(lookups.ask("hub.example", answer), Host_Lookups::Asked::pending);
  waited(lookups, "hub.example");
  EXPECT_EQ(lookup.started(), 2);
  // The new answer counts afresh.
  lookups.connect_failed("hub.example");
  EXPECT_EQ(lookups.ask("hub.example", answer), Host_Lookups::Asked::answered);
  // A failure of a name never looked up changes nothing.
  lookups.connect_failed("never.example");
  EXPECT_EQ(lookup.started(), 2);
}

// Nobody waits for a lookup that hangs: a worker gives up on its stop request, a callback is
// forgotten at once, and the lookup's thread, returning after every asker and the lookups object
// itself are gone, touches nothing freed.
TEST(Host_Lookups, AHangingLookupIsLeftAtOnce) {
  kxtest::Blocking_Lookup hanging("10.1.2.3");
  std::atomic<int> called{0};
  {
    Host_Lookups lookups(hanging.lookup());
    std::atomic<bool> stop{false};
    std::atomic<bool> gave_up{false};
    std::thread worker([&] {
      Host_Answer answer;
      gave_up = !lookups.wait("hub.example", answer, [&] { return stop.load(); });
    });
    ASSERT_TRUE(hanging.wait_started(1));
    Host_Answer now;
    std::uint64_t ticket = 0;
    ASSERT_EQ(lookups.ask("hub.example", now, [&](const Host_Answer&) { ++called; }, &ticket),
              Host_Lookups::Asked::pending);
    lookups.forget("hub.example", ticket);
    // While it hangs, the latest answer is none, and asking again begins no second lookup.
    EXPECT_FALSE(lookups.latest("hub.example", now));
    stop = true;
    worker.join();  // had the worker waited for the lookup, the gate would open only after a minute
    EXPECT_TRUE(gave_up.load());
    EXPECT_EQ(hanging.finished(), 0);
    EXPECT_EQ(hanging.started(), 1);
  }
  hanging.open();
  ASSERT_TRUE(hanging.wait_finished(1));
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(called.load(), 0);
}

// Dotted addresses and empty names need no lookup; latest() gives the last answer while a new
// lookup of a stale one runs.
TEST(Host_Lookups, NumericNamesAndTheLatestAnswer) {
  kxtest::Blocking_Lookup lookup("10.1.2.3");
  Test_Clock clock;
  Host_Lookups lookups(lookup.lookup(), Host_Lookups::Timing{60s, 5s}, clock.clock());
  Host_Answer answer;
  ASSERT_EQ(lookups.ask("127.0.0.2", answer), Host_Lookups::Asked::answered);
  EXPECT_EQ(answer.error, 0);
  EXPECT_EQ(answer.address.get_ip_address(), 0x7F000002u);
  ASSERT_EQ(lookups.ask("", answer), Host_Lookups::Asked::answered);
  EXPECT_EQ(answer.error, EADDRNOTAVAIL);
  EXPECT_EQ(lookup.started(), 0);

  EXPECT_FALSE(lookups.latest("hub.example", answer));  // begins the lookup
  ASSERT_TRUE(lookup.wait_started(1));
  lookup.open();
  ASSERT_TRUE(lookup.wait_finished(1));
  ASSERT_TRUE(kxtest::wait_for([&] { return lookups.latest("hub.example", answer); }, 30s));
  clock.advance(61s);
  ASSERT_TRUE(lookups.latest("hub.example", answer));  // stale: given, and looked up again
  EXPECT_EQ(std::string(answer.address.get_host_addr()), "10.1.2.3");
  ASSERT_TRUE(lookup.wait_finished(2));
}

TEST(Host_Lookups, SystemLookupOfLocalhostAndOfANameThatDoesNotResolve) {
  ACE_INET_Addr address;
  EXPECT_EQ(Host_Lookups::system_lookup("localhost", address), 0);
  EXPECT_EQ(address.get_ip_address(), 0x7F000001u);
  EXPECT_NE(Host_Lookups::system_lookup("no-such-host.invalid", address), 0);
}

}  // namespace
