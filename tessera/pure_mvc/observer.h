// An observer: calls its notify method with its context for each notification it is given.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

namespace PureMVC {

class Observer : public IObserver, public IObject {
 public:
  Observer(Notify_Method method, IObject* context) : method_(method), context_(context) {}

  void set_notify_method(Notify_Method method) override { method_ = method; }
  void set_notify_context(IObject* context) override { context_ = context; }
  void notify_observer(INotification* notification) override { method_(context_, notification); }
  // Only the very object given as context compares equal.
  bool compare_notify_context(const IObject* object) const override { return object == context_; }
  std::string to_string() const override { return "Observer"; }

 private:
  Notify_Method method_;
  IObject* context_;  // not owned
};

// The notify method of command observers: the context is the controller, which runs the
// command of the notification.
void notify_controller(IObject* context, INotification* notification);
// The notify method of mediator observers: the context is the mediator.
void notify_mediator(IObject* context, INotification* notification);

}  // namespace PureMVC
