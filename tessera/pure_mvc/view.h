// The registry of mediators of one key, and of the observers of each notification.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

#include <map>
#include <memory>
#include <vector>

namespace PureMVC {

// A notification id takes one observer: a command and a mediator interest, or two mediator
// interests, never share an id. Mediators are not owned; observers are, while registered.
// An observer removed while a notification is delivered is not called again by that delivery,
// and stays alive until the delivery has left it.
class View : public IView, public IObject {
 public:
  static View* get_instance(GID key);
  static void remove_view(GID key);
  // Removes every mediator still registered, in ascending id order (none is destroyed).
  // Observers of commands are the controller's to remove.
  ~View() override;

  void register_observer(GID notification_id, std::shared_ptr<IObserver> observer) override;
  std::shared_ptr<IObserver> remove_observer(GID notification_id, const IObject* context) override;
  void notify_observers(INotification* notification) override;
  void register_mediator(IMediator* mediator) override;
  IMediator* retrieve_mediator(GID id) override;
  IMediator* remove_mediator(GID id) override;
  bool has_mediator(GID id) const override;
  // Whether some observer is registered for the notification.
  bool has_observer(GID notification_id) const;
  std::string to_string() const override { return "View"; }

 protected:
  explicit View(GID key);
  virtual void initialize_view() {}

 private:
  using Observers = std::vector<std::shared_ptr<IObserver>>;

  bool is_registered(GID notification_id, const IObserver* observer) const;

  std::map<GID, IMediator*> mediatorMap;
  std::map<GID, Observers> observerMap;
  GID multitonKey;
};

}  // namespace PureMVC
