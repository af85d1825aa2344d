// Base of the commands: one object per notification, executed once and then destroyed.
#pragma once

#include "tessera/pure_mvc/command_class_ref.h"
#include "tessera/pure_mvc/notifier.h"

namespace PureMVC {

class Simple_Command : public Notifier, public ICommand {
 public:
  using Class_Ref = Command_Class_Ref<Simple_Command>;
  static Class_Ref& class_ref();

  void execute(INotification*) override {}
  // Derived commands keep this name.
  std::string to_string() const override { return "Simple_Command"; }
};

}  // namespace PureMVC
