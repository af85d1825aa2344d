// The publish service's facade (key 0, "main_facade"): notification 1 runs the start-up
// command, notification 2 the shutdown command.
#pragma once

#include "tessera/pure_mvc/facade.h"

class Application_Facade : public PureMVC::Facade {
 public:
  // The facade of key, made as an Application_Facade (with its model, controller and view)
  // when the key has none.
  static Application_Facade* get_instance(NLib::GID key);
  // Removes the model, the controller (commands 2 and 1) and the view of the key.
  ~Application_Facade() override;

  // Registers the start-up actors (see startup_actors.h).
  void startup();
  // Removes them again and destroys those that start-up made.
  void shutdown();

 protected:
  explicit Application_Facade(NLib::GID key);
  void initialize_controller() override;
  void remove_controller() override;
};
