/*
 * Takes the application facade from creation through start-up and shutdown to removal and
 * re-creation, with actors that write to a journal. The factories set beforehand decide which
 * actors startup() makes. The actors append to one journal shared by the whole process, and
 * take_journal() reads and empties it, so an expected text covers what happened since the last
 * read. In these texts 201 is the hub proxy, 202 the file object database proxy and 211 the
 * publisher mediator.
 */
#include "tessera/core/service/application_facade.h"

#include "common/nlib/gid_table.h"
#include "tessera/core/service/shutdown_command.h"
#include "tessera/core/service/startup_actors.h"
#include "tessera/core/service/startup_command.h"
#include "tessera/pure_mvc/view.h"
#include "tests/tessera/pure_mvc/test_actors.h"

#include <gtest/gtest.h>

namespace {

using namespace pmvc_test;
using PureMVC::Facade;

// The three start-up actors as test objects: the hub proxy tells the publish mediator of a
// query result, as the real pair does.
Startup_Actor_Factories test_actors() {
  Startup_Actor_Factories f;
  // The factory hands over a new object as a unique_ptr, so the test keeps no pointer to it and
  // must look the actor up by id.
  f.shub_proxy = [] { return std::make_unique<Journal_Proxy>(NLib::GIDS::shub_proxy); };
  f.file_object_database_proxy = [] { return std::make_unique<Journal_Proxy>(NLib::GIDS::file_object_database_proxy); };
  f.publisher_mediator = [] {
    // The only interest is gcid_query_result, so other notifications leave no line from this
    // mediator.
    return std::make_unique<Journal_Mediator>(NLib::GIDS::publisher_mediaitor,
                                              std::vector<NLib::GID>{NLib::GIDS::gcid_query_result});
  };
  return f;
}

class Application_Facade_Test : public ::testing::Test {
 protected:
  void SetUp() override {
    NLib::register_fixed_gids();
    // The journal outlives a test, so lines left by an earlier one are dropped here.
    take_journal();
  }
  void TearDown() override {
    // The check is needed because not every test leaves a core: one makes no facade at all.
    if (Facade::has_core(NLib::GIDS::main_facade)) Facade::remove_core(NLib::GIDS::main_facade);
    // The factories are global too; left in place, they would supply the next test's start-up.
    set_startup_actor_factories({});
  }
  // Which of the notifications 1 to 5 have observers in the main facade's view.
  static std::string observed() {
    std::string ids;
    // Single digits are joined without a separator, so observers for 1 and 2 give "12".
    for (NLib::GID id = 1; id <= 5; ++id)
      if (PureMVC::View::get_instance(NLib::GIDS::main_facade)->has_observer(id)) ids += std::to_string(id);
    return ids;
  }
};

TEST_F(Application_Facade_Test, LifeFromStartupToRemoval) {
  set_startup_actor_factories(test_actors());
  Application_Facade* facade = Application_Facade::get_instance(NLib::GIDS::main_facade);
  EXPECT_EQ(Application_Facade::get_instance(NLib::GIDS::main_facade), facade);
  // The two commands are registered when the facade is made, before startup() runs.
  EXPECT_TRUE(facade->has_command(1));
  EXPECT_TRUE(facade->has_command(2));
  EXPECT_EQ(observed(), "12");

  facade->startup();
  EXPECT_EQ(take_journal(), "reg201 reg202 reg211");
  EXPECT_TRUE(facade->has_proxy(201));
  EXPECT_TRUE(facade->has_proxy(202));
  EXPECT_TRUE(facade->has_mediator(211));
  // The 3 comes from the mediator's interest in gcid_query_result.
  EXPECT_EQ(observed(), "123");

  // The cast gives access to send_notification, which Journal_Proxy makes public.
  auto* hub = dynamic_cast<Journal_Proxy*>(facade->retrieve_proxy(201));
  ASSERT_NE(hub, nullptr);
  hub->send_notification(NLib::GIDS::gcid_query_result);
  hub->send_notification(NLib::GIDS::bcid_insert_result);
  EXPECT_EQ(take_journal(), "med211<3");

  facade->shutdown();
  // Removed in order, then destroyed, since start-up made them.
  EXPECT_EQ(take_journal(), "rm201 rm202 rm211 ~proxy201 ~proxy202 ~med211");
  EXPECT_FALSE(facade->has_proxy(201));
  EXPECT_FALSE(facade->has_proxy(202));
  EXPECT_FALSE(facade->has_mediator(211));
  // Shutdown takes away the mediator's observer, but both commands stay registered.
  EXPECT_EQ(observed(), "12");

  Facade::remove_core(NLib::GIDS::main_facade);
  EXPECT_FALSE(Facade::has_core(NLib::GIDS::main_facade));

  // A new facade for the same key builds fresh actors from scratch.
  facade = Application_Facade::get_instance(NLib::GIDS::main_facade);
  EXPECT_FALSE(facade->has_proxy(201));
  EXPECT_FALSE(facade->has_mediator(211));
  facade->startup();
  EXPECT_EQ(take_journal(), "reg201 reg202 reg211");
  facade->shutdown();
  take_journal();
}

TEST_F(Application_Facade_Test, StartupRegistersOnlyTheActorsThatExist) {
  Startup_Actor_Factories only_hub;
  only_hub.shub_proxy = test_actors().shub_proxy;
  set_startup_actor_factories(only_hub);
  Application_Facade* facade = Application_Facade::get_instance(NLib::GIDS::main_facade);
  facade->startup();
  EXPECT_TRUE(facade->has_proxy(201));
  EXPECT_FALSE(facade->has_proxy(202));
  EXPECT_FALSE(facade->has_mediator(211));
  facade->shutdown();
  // Nothing read the journal in between, so this covers start-up and shutdown; an actor without a
  // factory leaves no trace.
  EXPECT_EQ(take_journal(), "reg201 rm201 ~proxy201");
  EXPECT_FALSE(facade->has_proxy(201));
}

TEST_F(Application_Facade_Test, CommandClassReferencesAreNamedAfterTheirCommands) {
  EXPECT_EQ(Startup_Command::class_ref().to_string(), "Startup_Command::Class_Ref");
  EXPECT_EQ(Shutdown_Command::class_ref().to_string(), "Shutdown_Command::Class_Ref");
  // The reference has its own name, but the command it creates reports that of its base class.
  EXPECT_EQ(Startup_Command::class_ref().create()->to_string(), "Simple_Command");
}

TEST_F(Application_Facade_Test, SecondStartupFailsItsAssertion) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  set_startup_actor_factories(test_actors());
  // The block runs in a child process, so this process gets no core from it. The second startup()
  // registers proxy 201 again, which trips the assertion.
  EXPECT_DEATH(
      {
        Application_Facade* facade = Application_Facade::get_instance(NLib::GIDS::main_facade);
        facade->startup();
        facade->startup();
      },
      "proxyMap.find");
}

}  // namespace
