// Runs on notification 1: registers the start-up actors with the facade.
#pragma once

#include "tessera/pure_mvc/simple_command.h"

class Startup_Command : public PureMVC::Simple_Command {
 public:
  using Class_Ref = PureMVC::Command_Class_Ref<Startup_Command>;
  static Class_Ref& class_ref();

  void execute(PureMVC::INotification* notification) override;
};
