// The front of one key's model, view and controller: registers actors and sends notifications.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

#include <memory>

namespace PureMVC {

class Controller;
class Model;
class View;

// A bare facade has no model, view or controller (every operation fails its assertion); an
// application's facade class makes them from its constructor and removes them in its destructor.
class Facade : public IFacade, public INotifier, public IObject {
 public:
  // The facade of key; a bare one is made when the key has none.
  static Facade* get_instance(GID key);
  static bool has_core(GID key);
  // Destroys the facade of key (which must exist).
  static void remove_core(GID key);
  // Leaves the actors alone: a derived facade removes them.
  ~Facade() override;

  void register_proxy(IProxy* proxy) override;
  IProxy* retrieve_proxy(GID id) override;
  IProxy* remove_proxy(GID id) override;
  bool has_proxy(GID id) const override;
  void register_command(GID notification_id, IClass* class_ref) override;
  IClass* remove_command(GID notification_id) override;
  bool has_command(GID notification_id) const override;
  void register_mediator(IMediator* mediator) override;
  IMediator* retrieve_mediator(GID id) override;
  IMediator* remove_mediator(GID id) override;
  bool has_mediator(GID id) const override;
  void notify_observers(INotification* notification) override;

  // Builds the notification, has the view's observers of its id run, and returns after the last.
  void send_notification(GID id, IObject* body = nullptr, GID type = NLib::INVALID_GID) override;
  void initialize_notifier(GID key) override { multitonKey = key; }
  std::string to_string() const override { return "Facade"; }

 protected:
  explicit Facade(GID key);
  // Enters a newly made facade in the registry of facades.
  static Facade* register_core(std::unique_ptr<Facade> facade);

  // Take the registry instance of the key when none is held yet.
  virtual void initialize_controller();
  virtual void initialize_model();
  virtual void initialize_view();
  // Destroy the registry instance of the key when one is held.
  virtual void remove_controller();
  virtual void remove_model();
  virtual void remove_view();

  GID get_key() const { return multitonKey; }

 private:
  Controller* controller = nullptr;
  Model* model = nullptr;
  View* view = nullptr;
  GID multitonKey;
};

}  // namespace PureMVC
