/*
 * Checks the facade and its parts: who hears a notification, how long a command object lives, what
 * removal does, and which misuse ends the process. A test registers actors with a Test_Facade,
 * sends notifications by id and compares the journal with the exact text expected; reading it also
 * empties it for the next step. The facade holds plain pointers to proxies and mediators that are
 * locals of the test, so the fixture's tests have them removed before their bodies end.
 */
#include "common/nlib/gid_table.h"
#include "tessera/pure_mvc/notification.h"
#include "tessera/pure_mvc/observer.h"
#include "tessera/pure_mvc/view.h"
#include "tests/tessera/pure_mvc/test_actors.h"

#include <gtest/gtest.h>

namespace {

using namespace pmvc_test;
using PureMVC::Facade;

// Each test owns one facade key and leaves it removed.
class Facade_Test : public ::testing::Test {
 protected:
  static constexpr NLib::GID key = 40;
  void SetUp() override {
    take_journal();
    // The action is static, so one set by an earlier test would otherwise run in this one.
    Journal_Command::action = nullptr;
    facade = Test_Facade::make(key);
  }
  void TearDown() override {
    if (Facade::has_core(key)) Facade::remove_core(key);
    Journal_Command::action = nullptr;
  }
  // Not owned: make() gives the facade to the core registry, and remove_core() ends it.
  Test_Facade* facade = nullptr;
};

TEST_F(Facade_Test, NotificationReachesExactlyTheObserversOfItsId) {
  Journal_Mediator a(301, {3});
  Journal_Mediator b(302, {4, 5});
  facade->register_mediator(&a);
  facade->register_mediator(&b);
  // What is registered is the class reference, from which a command object is made per
  // notification.
  facade->register_command(6, &Journal_Command::class_ref());
  EXPECT_EQ(take_journal(), "reg301 reg302");

  // Ids 3 to 6 have one observer each. Nobody observes 7, and 301 is a mediator's id, not a
  // notification, so both pass without effect.
  const struct {
    NLib::GID id;
    const char* heard;
  } cases[] = {{3, "med301<3"}, {4, "med302<4"}, {5, "med302<5"}, {6, "cmd<6 live=1"}, {7, ""}, {301, ""}};
  for (const auto& c : cases) {
    facade->send_notification(c.id);
    EXPECT_EQ(take_journal(), c.heard) << c.id;
  }

  // This proxy is only a body to carry and is not registered; the mediator must get the same
  // pointer and the type unchanged.
  Journal_Proxy body(500);
  facade->send_notification(3, &body, 211);
  EXPECT_EQ(a.last_body, &body);
  EXPECT_EQ(a.last_type, 211);

  // Both are locals and die before TearDown runs; removing the core calls on_remove on mediators
  // still registered, which would then reach dead objects.
  facade->remove_mediator(301);
  facade->remove_mediator(302);
}

TEST_F(Facade_Test, CommandRunsOnceOnAFreshObjectPerNotification) {
  facade->register_command(6, &Journal_Command::class_ref());
  facade->register_command(6, &Other_Command::class_ref());  // ignored: the first class stays
  Journal_Mediator m(301, {3});
  facade->register_mediator(&m);
  // A command has the facade's key: what it sends reaches the facade's observers.
  Journal_Command::action = [](Journal_Command& self, PureMVC::INotification*) { self.send_notification(3); };
  take_journal();
  // The counter runs on through the whole process, so only the difference means anything.
  const int made_before = Journal_Command::made;

  facade->send_notification(6);
  facade->send_notification(6);
  // The command's own notification is delivered inside execute(), hence med301 before the second
  // cmd. Both runs show live=1, so the first object was gone before the second was made.
  EXPECT_EQ(take_journal(), "cmd<6 live=1 med301<3 cmd<6 live=1 med301<3");
  EXPECT_EQ(Journal_Command::made - made_before, 2);
  EXPECT_EQ(Journal_Command::live, 0);
  // The reference that comes back is the first one registered, which proves that Other_Command did
  // not replace it.
  EXPECT_EQ(facade->remove_command(6), &Journal_Command::class_ref());
  EXPECT_FALSE(facade->has_command(6));
  facade->remove_mediator(301);
}

TEST_F(Facade_Test, MediatorRemovedDuringANotificationIsNotCalledAfterwards) {
  // Removes itself from inside its own handler: its observer is dropped while it runs.
  Journal_Mediator self_removing(301, {3, 4});
  // The removal happens while the view is still delivering the notification, so delivery has to
  // cope with an observer that vanishes under it.
  self_removing.on_heard = [](Journal_Mediator& m, PureMVC::INotification*) {
    m.facade()->remove_mediator(m.get_mediator_id());
  };
  // Removed by a command between two notifications that it hears.
  Journal_Mediator removed_by_command(302, {8});
  // The same id is sent before and after the removal; only the first sending may be heard.
  Journal_Command::action = [](Journal_Command& c, PureMVC::INotification*) {
    c.send_notification(8);
    c.facade()->remove_mediator(302);
    c.send_notification(8);
  };
  facade->register_mediator(&self_removing);
  facade->register_mediator(&removed_by_command);
  facade->register_command(6, &Journal_Command::class_ref());
  take_journal();

  facade->send_notification(3);
  EXPECT_EQ(take_journal(), "med301<3 rm301");
  EXPECT_FALSE(facade->has_mediator(301));
  // Both interests must be gone, also 4, which was not the one being delivered during the removal.
  facade->send_notification(3);
  facade->send_notification(4);
  EXPECT_EQ(take_journal(), "");

  facade->send_notification(6);
  // A single med302<8 stands for two sendings of 8; the second came after rm302.
  EXPECT_EQ(take_journal(), "cmd<6 live=1 med302<8 rm302");
  facade->send_notification(8);
  EXPECT_EQ(take_journal(), "");
}

TEST_F(Facade_Test, RemovingTheCoreRemovesEverythingAndANewFacadeStartsClean) {
  Journal_Proxy proxy(201);
  Journal_Mediator mediator(211, {3});
  facade->register_proxy(&proxy);
  facade->register_mediator(&mediator);
  facade->register_command(1, &Journal_Command::class_ref());
  facade->register_command(2, &Other_Command::class_ref());
  EXPECT_EQ(facade->retrieve_proxy(201), &proxy);
  EXPECT_EQ(facade->retrieve_mediator(211), &mediator);
  take_journal();

  // A controller that goes takes its commands' observers out of the view.
  PureMVC::View* view = PureMVC::View::get_instance(key);
  // The view pointer was taken beforehand, so it can be inspected once the controller is gone.
  // Observer 3 belongs to the mediator and stays.
  facade->remove_controller();
  EXPECT_FALSE(view->has_observer(1));
  EXPECT_FALSE(view->has_observer(2));
  EXPECT_TRUE(view->has_observer(3));

  // The destructor of Test_Facade removes the controller again, so this also covers removing one
  // that is already gone.
  Facade::remove_core(key);
  EXPECT_FALSE(Facade::has_core(key));
  // Both were removed (not destroyed: they are the test's).
  EXPECT_EQ(take_journal(), "rm201 rm211");

  facade = Test_Facade::make(key);
  EXPECT_FALSE(facade->has_proxy(201));
  EXPECT_FALSE(facade->has_mediator(211));
  EXPECT_FALSE(facade->has_command(1));
  // Neither the old mediator's interest nor the old command may have survived under the same key.
  facade->send_notification(3);
  facade->send_notification(1);
  EXPECT_EQ(take_journal(), "");
  facade->register_proxy(&proxy);  // the same ids register again
  facade->register_mediator(&mediator);
  // As locals, both must leave the facade before the test body ends.
  facade->remove_proxy(201);
  facade->remove_mediator(211);
}

TEST(Notification, ToStringShowsBodyAndTypeName) {
  // The type is printed by name, and the name comes from this table: 211 has one, while 7 and
  // INVALID_GID print nothing after the equals sign.
  NLib::register_fixed_gids();
  PureMVC::Proxy proxy(201);
  PureMVC::Mediator mediator(211);
  const struct {
    PureMVC::IObject* body;
    NLib::GID type;
    const char* text;
  } cases[] = {
      {nullptr, NLib::INVALID_GID, "Notification: body=null type_id="},
      {&proxy, NLib::INVALID_GID, "Notification: body=Proxy type_id="},
      {&mediator, 211, "Notification: body=Mediator type_id=Publisher_Mediaitor"},
      {nullptr, 7, "Notification: body=null type_id="},
  };
  for (const auto& c : cases) EXPECT_EQ(PureMVC::Notification(1, c.body, c.type).to_string(), c.text);
}

TEST(Observer, ComparesContextByIdentity) {
  // Equal ids do not make equal contexts: twin also has id 1 but is another object.
  PureMVC::Proxy context(1), twin(1);
  PureMVC::Observer observer(&PureMVC::notify_mediator, &context);
  EXPECT_TRUE(observer.compare_notify_context(&context));
  EXPECT_FALSE(observer.compare_notify_context(&twin));
}

TEST(Class_Ref, NamesItsCommandClass) {
  EXPECT_EQ(PureMVC::Simple_Command::class_ref().to_string(), "Simple_Command::Class_Ref");
  auto made = PureMVC::Simple_Command::class_ref().create();
  EXPECT_EQ(made->to_string(), "Simple_Command");
  // Journal_Command does not override to_string(), so the base class's name appears.
  EXPECT_EQ(Journal_Command::class_ref().create()->to_string(), "Simple_Command");
}

// What the calling code must never do ends the process with the broken condition.
TEST(FacadeDeathTest, MisuseFailsItsAssertion) {
  // In this style the child process starts the test program anew instead of going on from a bare
  // fork.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  const struct {
    const char* name;
    // A misuse is run only in the child, so the keys 41 to 44 are never registered in the parent.
    std::function<void()> misuse;
    const char* condition;
  } cases[] = {
      {"bare facade has no model", [] { Facade::get_instance(41)->register_proxy(nullptr); }, "model != NULL"},
      {"mediator hears a command's notification",
       [] {
         // Notification 3 already has the command's observer when the mediator asks for it.
         Test_Facade* f = Test_Facade::make(42);
         f->register_command(3, &Journal_Command::class_ref());
         Journal_Mediator m(211, {3});
         f->register_mediator(&m);
       },
       "observerMap.find\\( ?notificationID ?\\) == observerMap.end\\(\\)"},
      {"proxy id twice",
       [] {
         // The proxies are two objects with one id; the second registration must fail, not replace
         // the first.
         Test_Facade* f = Test_Facade::make(43);
         Journal_Proxy a(201), b(201);
         f->register_proxy(&a);
         f->register_proxy(&b);
       },
       "proxyMap.find"},
      {"unknown proxy", [] { Test_Facade::make(44)->retrieve_proxy(9); }, "proxyMap.find"},
      {"notifier without a key", [] { Journal_Proxy(5).send_notification(1); }, "multitonKey != NLib::INVALID_GID"},
  };
  // The condition is a regular expression matched against the child's error output, which is why
  // brackets are escaped and blanks inside them are optional.
  for (const auto& c : cases) EXPECT_DEATH(c.misuse(), c.condition) << c.name;
}

}  // namespace
