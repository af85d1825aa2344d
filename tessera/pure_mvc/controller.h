// The registry of commands of one key: maps a notification to a command class, and runs a new
// command object for each notification.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

#include <map>

namespace PureMVC {

class Controller : public IController, public IObject {
 public:
  static Controller* get_instance(GID key);
  static void remove_controller(GID key);
  // Removes every command still registered, in ascending id order, with its observer.
  ~Controller() override;

  // A second registration for the same notification is ignored: the first class stays.
  void register_command(GID notification_id, IClass* class_ref) override;
  void execute_command(INotification* notification) override;
  IClass* remove_command(GID notification_id) override;
  bool has_command(GID notification_id) const override;
  std::string to_string() const override { return "Controller"; }

 protected:
  explicit Controller(GID key);
  // Takes the view of the same key (making it when needed).
  virtual void initialize_controller();

 private:
  IView* view = nullptr;  // the view of the same key, owned by its registry
  std::map<GID, IClass*> commandMap;
  GID multitonKey;
};

}  // namespace PureMVC
