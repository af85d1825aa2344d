// Base of the mediators: an id, a view component (not owned) and the notifications it hears
// (none in the base).
#pragma once

#include "tessera/pure_mvc/notifier.h"

namespace PureMVC {

class Mediator : public Notifier, public IMediator {
 public:
  explicit Mediator(GID mediator_id, void* view_component = nullptr)
      : mediator_id_(mediator_id), view_component_(view_component) {}

  GID get_mediator_id() const override { return mediator_id_; }
  void* get_view_component() const override { return view_component_; }
  void set_view_component(void* component) override { view_component_ = component; }
  std::vector<GID> list_notification_interests() const override { return {}; }
  void handle_notification(INotification*) override {}
  void on_register() override {}
  void on_remove() override {}
  std::string to_string() const override { return "Mediator"; }

 private:
  GID mediator_id_;
  void* view_component_;
};

}  // namespace PureMVC
