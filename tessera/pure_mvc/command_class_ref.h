// The class reference of a command class: makes a new command for each notification. Each
// command class has one static instance, which the controller stores.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

namespace PureMVC {

template <class Command>
class Command_Class_Ref final : public IClass, public IObject {
 public:
  // name: the command class's name followed by "::Class_Ref".
  explicit Command_Class_Ref(const char* name) : name_(name) {}
  std::unique_ptr<IObject> create() const override { return std::make_unique<Command>(); }
  std::string to_string() const override { return name_; }

 private:
  const char* name_;
};

}  // namespace PureMVC
