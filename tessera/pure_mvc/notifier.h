// Base of every proxy, mediator and command: knows its facade's key and sends notifications
// through that facade.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

namespace PureMVC {

class Notifier : public INotifier, public IObject {
 public:
  // Unusable until the model, view or controller that takes it in gives it a key.
  void initialize_notifier(GID key) override { multitonKey = key; }
  void send_notification(GID id, IObject* body = nullptr, GID type = NLib::INVALID_GID) override;
  std::string to_string() const override { return "Notifier"; }

 protected:
  // The facade of this notifier's key (a bare one is made when the key has none).
  IFacade* get_facade() const;
  GID get_key() const { return multitonKey; }

 private:
  GID multitonKey = NLib::INVALID_GID;
};

}  // namespace PureMVC
