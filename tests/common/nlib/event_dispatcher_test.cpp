/*
 * Sends events through an Event_Dispatcher to listeners that write what they hear into a shared
 * journal, then compares the journal with the expected listeners and their order. deliver clears
 * the journal before it sends one event, so each expectation covers a single delivery. Outside the
 * death tests, listeners are removed before their dispatcher is destroyed, because with
 * diagnostics on a dispatcher that still holds one ends the process. Diagnostics_Off lifts such
 * checks, and the debug lines, for one scope.
 */
#include "common/nlib/event_dispatcher.h"

#include "common/nlib/diagnostics.h"
#include "common/nlib/event.h"
#include "common/nlib/event_listener.h"
#include "common/nlib/gid_manager.h"
#include "tests/support/captured_log.h"

#include <gtest/gtest.h>

#include <functional>
#include <sstream>
#include <string>
#include <vector>

namespace {

using NLib::Event;
using NLib::Event_Dispatcher;
using NLib::GID;

// Writes its name into a shared journal on every event, then runs an optional action.
class Journal_Listener : public NLib::IEvent_Listener {
 public:
  // Keeps a reference to the journal, which therefore has to outlive the listener.
  Journal_Listener(std::string name, std::vector<std::string>& journal) : name_(std::move(name)), journal_(journal) {}
  void on_event(Event* event) override {
    // Written before the action runs, so a listener that removes itself still appears in that
    // delivery.
    journal_.push_back(name_ + "@" + std::to_string(event->get_id()));
    // An empty std::function would throw when called, and most listeners here have no action.
    if (action) action();
  }
  std::function<void()> action;

 private:
  std::string name_;
  std::vector<std::string>& journal_;
};

using Journal = std::vector<std::string>;

std::vector<std::string> deliver(Event_Dispatcher& d, GID id, Journal& journal) {
  journal.clear();
  Event e(id);
  d.dispatch_event(&e);
  return journal;
}

// Restores the default diagnostics when a test ends.
struct Diagnostics_Off {
  // The destructor switches diagnostics on instead of restoring the earlier value, so an inner one
  // of two nested objects would end the quiet scope of the outer one.
  Diagnostics_Off() { NLib::set_diagnostics(false); }
  ~Diagnostics_Off() { NLib::set_diagnostics(true); }
};

TEST(Event_Dispatcher, DeliversToTheListenersOfTheGidInRegistrationOrder) {
  Journal journal;
  // Held in an array so that registration order differs from address order.
  std::vector<Journal_Listener> l;
  // Growing the vector moves the listeners, so their addresses are taken only after this loop has
  // filled it.
  for (const char* name : {"a", "b", "c", "d"}) l.emplace_back(name, journal);
  Event_Dispatcher d;
  d.add_event_listener(111, &l[2]);
  d.add_event_listener(111, &l[0]);
  d.add_event_listener(3, &l[3]);
  d.add_event_listener(111, &l[1]);

  const struct {
    GID id;
    Journal expected;
  } cases[] = {
      {111, {"c@111", "a@111", "b@111"}},
      {3, {"d@3"}},
      {7, {}},
  };
  for (const auto& c : cases) EXPECT_EQ(deliver(d, c.id, journal), c.expected) << c.id;

  d.remove_event_listener(111, &l[0]);
  EXPECT_EQ(deliver(d, 111, journal), (Journal{"c@111", "b@111"}));
  // The remaining listeners are taken out so that the dispatcher is empty when it is destroyed.
  d.remove_event_listener(111, &l[2]);
  d.remove_event_listener(111, &l[1]);
  d.remove_event_listener(3, &l[3]);
}

TEST(Event_Dispatcher, ListenersChangedDuringDelivery) {
  struct Case {
    const char* name;
    // What the first listener does when it hears the event (d, a, b, c).
    std::function<void(Event_Dispatcher&, Journal_Listener&, Journal_Listener&, Journal_Listener&)> first_does;
    Journal first_delivery;
    Journal second_delivery;
  };
  // A removal counts at once, even for a listener the running delivery has not reached yet, while
  // an added listener is first called for the next event.
  const Case cases[] = {
      {"removes itself",
       [](Event_Dispatcher& d, Journal_Listener& a, Journal_Listener&, Journal_Listener&) { d.remove_event_listener(5, &a); },
       {"a@5", "b@5"},
       {"b@5"}},
      {"removes the next one",
       [](Event_Dispatcher& d, Journal_Listener&, Journal_Listener& b, Journal_Listener&) { d.remove_event_listener(5, &b); },
       {"a@5"},
       {"a@5"}},
      {"adds a new one",
       [](Event_Dispatcher& d, Journal_Listener&, Journal_Listener&, Journal_Listener& c) { d.add_event_listener(5, &c); },
       {"a@5", "b@5"},
       {"a@5", "b@5", "c@5"}},
      {"removes and re-adds itself",
       [](Event_Dispatcher& d, Journal_Listener& a, Journal_Listener&, Journal_Listener&) {
         // Re-adding puts the listener at the end as a new one. It is not called a second time in
         // the running delivery, and the next event reaches b before a.
         d.remove_event_listener(5, &a);
         d.add_event_listener(5, &a);
       },
       {"a@5", "b@5"},
       {"b@5", "a@5"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Journal journal;
    Journal_Listener a("a", journal), b("b", journal), cl("c", journal);
    Event_Dispatcher d;
    d.add_event_listener(5, &a);
    d.add_event_listener(5, &b);
    // The change is made in the first delivery only, so the second one shows the list it left
    // behind. Repeating it would add c twice or remove an absent listener, which ends the process.
    bool once = true;
    a.action = [&] {
      if (once) c.first_does(d, a, b, cl);
      once = false;
    };
    EXPECT_EQ(deliver(d, 5, journal), c.first_delivery);
    EXPECT_EQ(deliver(d, 5, journal), c.second_delivery);
    // Leave the dispatcher empty, as its owner must.
    for (Journal_Listener* l : {&a, &b, &cl}) {
      Diagnostics_Off quiet;  // removing one that is not there is allowed here
      d.remove_event_listener(5, l);
    }
  }
}

TEST(Event_Dispatcher, DebugLinesCarryTheDispatcherAddressUnlessDiagnosticsAreOff) {
  Journal journal;
  Journal_Listener a("a", journal);
  {
    // Captured before the dispatcher is built, because the constructor's own line is among those
    // expected.
    kxtest::Captured_Log log("Event_Dispatcher");
    Event_Dispatcher d;
    d.add_event_listener(5, &a);
    deliver(d, 5, journal);
    d.remove_event_listener(5, &a);
    std::ostringstream address;
    address << "[" << static_cast<const void*>(&d) << "] ";
    for (const char* text : {"Event_Dispatcher()...", "add_event_listener...", "dispach_event...", "remove_event_listener..."})
      EXPECT_TRUE(log.has(log4cplus::DEBUG_LOG_LEVEL, address.str() + text)) << text;
  }
  {
    // Set before the dispatcher exists so that its constructor is silent too. Delivery itself must
    // work as before.
    Diagnostics_Off quiet;
    kxtest::Captured_Log log("Event_Dispatcher");
    Event_Dispatcher d;
    d.add_event_listener(5, &a);
    EXPECT_EQ(deliver(d, 5, journal), Journal{"a@5"});
    d.remove_event_listener(5, &a);
    EXPECT_TRUE(log.lines().empty());
  }
}

// Misuse by the calling code ends the process while diagnostics are on; with them off the
// same calls change nothing that matters.
TEST(Event_DispatcherDeathTest, InvariantsEndTheProcessOnlyWithDiagnostics) {
  // In this style the child process runs the test binary afresh instead of continuing from a fork,
  // which suits a process that may have other threads.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  Journal journal;
  const struct {
    const char* name;
    std::function<void()> misuse;
    const char* condition;
  } cases[] = {
      {"event without id", [] { Event e(NLib::INVALID_GID); }, "id != INVALID_GID"},
      {"listener added twice",
       [&journal] {
         Journal_Listener a("a", journal);
         Event_Dispatcher d;
         d.add_event_listener(5, &a);
         d.add_event_listener(5, &a);
         // After the double add a single removal has to leave nobody to deliver to.
         d.remove_event_listener(5, &a);
         EXPECT_EQ(deliver(d, 5, journal), Journal{});
       },
       "!present"},
      {"removing an absent listener",
       [&journal] {
         Journal_Listener a("a", journal);
         Event_Dispatcher d;
         d.remove_event_listener(9, &a);
         EXPECT_EQ(deliver(d, 9, journal), Journal{});
       },
       "it != event_listeners.end()"},
      {"dispatcher dies with a listener",
       [&journal] {
         Journal_Listener a("a", journal);
         Event_Dispatcher d;
         d.add_event_listener(5, &a);
       },
       "event_listeners.empty()"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The condition is used as a regular expression on what the dying process writes to standard
    // error, so it is enough to match a part of the message.
    EXPECT_DEATH(c.misuse(), c.condition);
    // Comes after the death check, which needs diagnostics on. The same misuse then runs in this
    // process and has to return normally.
    Diagnostics_Off quiet;
    c.misuse();
  }
}

}  // namespace
