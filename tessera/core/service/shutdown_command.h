// Runs on notification 2: removes the start-up actors from the facade and destroys them.
#pragma once

#include "tessera/pure_mvc/simple_command.h"

class Shutdown_Command : public PureMVC::Simple_Command {
 public:
  using Class_Ref = PureMVC::Command_Class_Ref<Shutdown_Command>;
  static Class_Ref& class_ref();

  void execute(PureMVC::INotification* notification) override;
};
