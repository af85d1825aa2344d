// Proxies, mediators and commands for the framework's tests: each writes what happens to it
// into a journal that the test reads.
#pragma once

#include "tessera/pure_mvc/facade.h"
#include "tessera/pure_mvc/mediator.h"
#include "tessera/pure_mvc/proxy.h"
#include "tessera/pure_mvc/simple_command.h"

#include <functional>
#include <string>
#include <vector>

namespace pmvc_test {

using Journal = std::vector<std::string>;

// The journal of the running test.
inline Journal& journal() {
  // A static in an inline function is one object for the whole program, so actors and tests from
  // different source files share it.
  static Journal j;
  return j;
}

inline std::string take_journal() {
  std::string all;
  // Entries are joined by one blank, so "reg201" and "reg202" give "reg201 reg202"; an empty
  // journal gives "".
  for (const auto& line : journal()) all += (all.empty() ? "" : " ") + line;
  journal().clear();
  return all;
}

class Journal_Proxy : public PureMVC::Proxy {
 public:
  explicit Journal_Proxy(NLib::GID id) : Proxy(id) {}
  // Destruction has its own entry, so a test can tell an actor that was only removed from one that
  // was also destroyed.
  ~Journal_Proxy() override { journal().push_back("~proxy" + std::to_string(get_proxy_id())); }
  void on_register() override { journal().push_back("reg" + std::to_string(get_proxy_id())); }
  void on_remove() override { journal().push_back("rm" + std::to_string(get_proxy_id())); }
  // Lets the test send a notification as this proxy.
  using Proxy::send_notification;
};

class Journal_Mediator : public PureMVC::Mediator {
 public:
  Journal_Mediator(NLib::GID id, std::vector<NLib::GID> interests) : Mediator(id), interests_(std::move(interests)) {}
  ~Journal_Mediator() override { journal().push_back("~med" + std::to_string(get_mediator_id())); }
  std::vector<NLib::GID> list_notification_interests() const override { return interests_; }
  void handle_notification(PureMVC::INotification* n) override {
    // Mediator 301 hearing notification 3 writes "med301<3".
    journal().push_back("med" + std::to_string(get_mediator_id()) + "<" + std::to_string(n->get_id()));
    last_body = n->get_body();
    last_type = n->get_type();
    // The hook runs last and nothing touches the members after it, so it may remove this mediator
    // from the facade.
    if (on_heard) on_heard(*this, n);
  }
  void on_register() override { journal().push_back("reg" + std::to_string(get_mediator_id())); }
  void on_remove() override { journal().push_back("rm" + std::to_string(get_mediator_id())); }
  PureMVC::IFacade* facade() const { return get_facade(); }

  std::function<void(Journal_Mediator&, PureMVC::INotification*)> on_heard;
  // Kept for comparing addresses only; the body belongs to the sender.
  PureMVC::IObject* last_body = nullptr;
  NLib::GID last_type = 0;

 private:
  std::vector<NLib::GID> interests_;
};

// Counts its objects, so that a test sees one fresh object per notification.
class Journal_Command : public PureMVC::Simple_Command {
 public:
  using Class_Ref = PureMVC::Command_Class_Ref<Journal_Command>;
  // The static reference lasts to the end of the program, so a facade can keep its address.
  static Class_Ref& class_ref() {
    static Class_Ref ref("Journal_Command::Class_Ref");
    return ref;
  }
  // The count rises before execute() runs, so a command alone in the process reports live=1.
  Journal_Command() { ++live; ++made; }
  ~Journal_Command() override { --live; }
  void execute(PureMVC::INotification* n) override {
    journal().push_back("cmd<" + std::to_string(n->get_id()) + " live=" + std::to_string(live));
    // Called after the entry is written, so whatever the action causes comes later in the journal.
    if (action) action(*this, n);
  }
  PureMVC::IFacade* facade() const { return get_facade(); }

  static inline int live = 0;
  static inline int made = 0;
  // Static because tests do not get hold of the command object; it stays set until a test clears
  // it.
  static inline std::function<void(Journal_Command&, PureMVC::INotification*)> action;
};

// A second command class with a different entry, to show which of two registered classes ran.
class Other_Command : public PureMVC::Simple_Command {
 public:
  using Class_Ref = PureMVC::Command_Class_Ref<Other_Command>;
  static Class_Ref& class_ref() {
    static Class_Ref ref("Other_Command::Class_Ref");
    return ref;
  }
  void execute(PureMVC::INotification* n) override { journal().push_back("other<" + std::to_string(n->get_id())); }
};

// An application facade of the tests: makes its actors like the service's own.
class Test_Facade : public PureMVC::Facade {
 public:
  static Test_Facade* make(NLib::GID key) {
    // The private constructor rules out make_unique, hence the plain new. The registry takes
    // ownership, and the cast relies on getting back the object just handed in.
    return static_cast<Test_Facade*>(register_core(std::unique_ptr<Facade>(new Test_Facade(key))));
  }
  ~Test_Facade() override {
    // The view goes last, because a controller that is removed still has to take its commands'
    // observers out of it.
    remove_model();
    remove_controller();
    remove_view();
  }
  using Facade::remove_controller;

 private:
  explicit Test_Facade(NLib::GID key) : Facade(key) {
    // A bare Facade has no model and fails its assertion on register_proxy(); these calls make
    // this one usable.
    initialize_model();
    initialize_controller();
    initialize_view();
  }
};

}  // namespace pmvc_test
