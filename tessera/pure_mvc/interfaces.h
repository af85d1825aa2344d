// Interfaces of the notification framework. Objects travel as interface pointers and are
// converted between their interfaces with dynamic_cast.
#pragma once

#include "common/nlib/gid.h"

#include <memory>
#include <string>
#include <vector>

namespace PureMVC {

using NLib::GID;

class IObject {
 public:
  virtual ~IObject() = default;
  virtual std::string to_string() const = 0;
};

class INotification {
 public:
  virtual ~INotification() = default;
  virtual GID get_id() const = 0;
  virtual void set_body(IObject* body) = 0;
  virtual IObject* get_body() const = 0;
  virtual void set_type(GID type) = 0;
  virtual GID get_type() const = 0;
};

class INotifier {
 public:
  virtual ~INotifier() = default;
  // Delivered synchronously: every observer has run when the call returns.
  virtual void send_notification(GID id, IObject* body = nullptr, GID type = NLib::INVALID_GID) = 0;
  virtual void initialize_notifier(GID key) = 0;
};

// What an observer calls: a plain function given the observer's context and the notification.
using Notify_Method = void (*)(IObject* context, INotification* notification);

class IObserver {
 public:
  virtual ~IObserver() = default;
  virtual void set_notify_method(Notify_Method method) = 0;
  virtual void set_notify_context(IObject* context) = 0;
  virtual void notify_observer(INotification* notification) = 0;
  virtual bool compare_notify_context(const IObject* object) const = 0;
};

class IProxy {
 public:
  virtual ~IProxy() = default;
  virtual GID get_proxy_id() const = 0;
  virtual void set_data(void* data) = 0;
  virtual void* get_data() const = 0;
  virtual void on_register() = 0;
  virtual void on_remove() = 0;
};

class IMediator {
 public:
  virtual ~IMediator() = default;
  virtual GID get_mediator_id() const = 0;
  virtual void* get_view_component() const = 0;
  virtual void set_view_component(void* component) = 0;
  virtual std::vector<GID> list_notification_interests() const = 0;
  virtual void handle_notification(INotification* notification) = 0;
  virtual void on_register() = 0;
  virtual void on_remove() = 0;
};

class ICommand {
 public:
  virtual ~ICommand() = default;
  virtual void execute(INotification* notification) = 0;
};

// A class reference: makes new objects of one command class.
class IClass {
 public:
  virtual ~IClass() = default;
  virtual std::unique_ptr<IObject> create() const = 0;
};

// Holds proxies; never owns them.
class IModel {
 public:
  virtual ~IModel() = default;
  virtual void register_proxy(IProxy* proxy) = 0;
  virtual IProxy* retrieve_proxy(GID id) = 0;
  virtual IProxy* remove_proxy(GID id) = 0;
  virtual bool has_proxy(GID id) const = 0;
};

// Holds mediators (never owns them) and the observers of each notification (owns those while
// they are registered).
class IView {
 public:
  virtual ~IView() = default;
  virtual void register_observer(GID notification_id, std::shared_ptr<IObserver> observer) = 0;
  virtual std::shared_ptr<IObserver> remove_observer(GID notification_id, const IObject* context) = 0;
  virtual void notify_observers(INotification* notification) = 0;
  virtual void register_mediator(IMediator* mediator) = 0;
  virtual IMediator* retrieve_mediator(GID id) = 0;
  virtual IMediator* remove_mediator(GID id) = 0;
  virtual bool has_mediator(GID id) const = 0;
};

// Maps notifications to command classes; class references are static objects, never owned.
class IController {
 public:
  virtual ~IController() = default;
  virtual void register_command(GID notification_id, IClass* class_ref) = 0;
  virtual void execute_command(INotification* notification) = 0;
  virtual IClass* remove_command(GID notification_id) = 0;
  virtual bool has_command(GID notification_id) const = 0;
};

class IFacade {
 public:
  virtual ~IFacade() = default;
  virtual void register_proxy(IProxy* proxy) = 0;
  virtual IProxy* retrieve_proxy(GID id) = 0;
  virtual IProxy* remove_proxy(GID id) = 0;
  virtual bool has_proxy(GID id) const = 0;
  virtual void register_command(GID notification_id, IClass* class_ref) = 0;
  virtual IClass* remove_command(GID notification_id) = 0;
  virtual bool has_command(GID notification_id) const = 0;
  virtual void register_mediator(IMediator* mediator) = 0;
  virtual IMediator* retrieve_mediator(GID id) = 0;
  virtual IMediator* remove_mediator(GID id) = 0;
  virtual bool has_mediator(GID id) const = 0;
  virtual void notify_observers(INotification* notification) = 0;
};

}  // namespace PureMVC
