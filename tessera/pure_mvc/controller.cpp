/*
 * Turns a notification into one run of a new command object. register_command stores the class and
 * puts an observer with this controller as context into the view; on delivery that observer calls
 * notify_controller, which calls execute_command. remove_command undoes both halves. The
 * destructor goes through the view as well, so the view must outlive a controller that still has
 * commands.
 */
#include "tessera/pure_mvc/controller.h"

#include "platform/logging/log.h"
#include "tessera/pure_mvc/instance_registry.h"
#include "tessera/pure_mvc/observer.h"
#include "tessera/pure_mvc/view.h"

namespace PureMVC {

namespace {

Instance_Registry<Controller>& controllers() { return Instance_Registry<Controller>::global(); }

}  // namespace

Controller* Controller::get_instance(GID key) {
  return controllers().find_or_add(key, [key] { return std::unique_ptr<Controller>(new Controller(key)); });
}

void Controller::remove_controller(GID key) { controllers().remove(key); }

Controller::Controller(GID key) : multitonKey(key) { initialize_controller(); }

Controller::~Controller() {
  // Iterates over a copy, because remove_command erases from commandMap and would invalidate the
  // loop's iterator.
  const auto commands = commandMap;
  for (const auto& entry : commands) remove_command(entry.first);
}

void Controller::initialize_controller() {
  KX_ASSERT(view == NULL);
  view = View::get_instance(multitonKey);
}

void Controller::register_command(GID notificationID, IClass* commandClassRef) {
  KX_ASSERT(view != NULL);
  // Keeps one observer per notification: with a second one, a single send would run the command
  // twice.
  if (has_command(notificationID)) return;
  view->register_observer(notificationID, std::make_shared<Observer>(&notify_controller, this));
  IObject* object = dynamic_cast<IObject*>(commandClassRef);
  KX_ASSERT(object != NULL);
  commandMap[notificationID] = commandClassRef;
}

void Controller::execute_command(INotification* note) {
  KX_ASSERT(note != NULL);
  KX_ASSERT(has_command(note->get_id()));
  IClass* commandClassRef = commandMap[note->get_id()];
  KX_ASSERT(commandClassRef != NULL);
  std::unique_ptr<IObject> command = commandClassRef->create();
  ICommand* commandInstance = dynamic_cast<ICommand*>(command.get());
  INotifier* commandNotifier = dynamic_cast<INotifier*>(command.get());
  KX_ASSERT(commandNotifier != NULL);
  // The key must be set before execute, since a command that sends a notification finds its facade
  // through it. The command is destroyed when this method returns, so no pointer to it may be
  // kept.
  commandNotifier->initialize_notifier(multitonKey);
  KX_ASSERT(commandInstance != NULL);
  commandInstance->execute(note);
}

IClass* Controller::remove_command(GID notificationID) {
  KX_ASSERT(view != NULL);
  KX_ASSERT(has_command(notificationID));
  // Dropping the returned observer destroys it (unless a delivery still holds it).
  view->remove_observer(notificationID, this);
  auto it = commandMap.find(notificationID);
  KX_ASSERT(it != commandMap.end());
  // Read before the erase, which invalidates the iterator. The class reference itself is not
  // destroyed.
  IClass* commandClassRef = it->second;
  KX_ASSERT(commandClassRef != NULL);
  commandMap.erase(it);
  return commandClassRef;
}

bool Controller::has_command(GID notificationID) const { return commandMap.find(notificationID) != commandMap.end(); }

}  // namespace PureMVC
