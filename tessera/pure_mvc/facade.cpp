/*
 * Forwards each call to the model, view or controller of one key, through pointers that stay null
 * until the matching initialize method has run. The registries own those three objects; the facade
 * only borrows them. Removal order matters: the controller's destructor takes its observers out of
 * the view, so remove_controller must come before remove_view.
 */
#include "tessera/pure_mvc/facade.h"

#include "platform/logging/log.h"
#include "tessera/pure_mvc/controller.h"
#include "tessera/pure_mvc/instance_registry.h"
#include "tessera/pure_mvc/model.h"
#include "tessera/pure_mvc/notification.h"
#include "tessera/pure_mvc/view.h"

namespace PureMVC {

namespace {

Instance_Registry<Facade>& instance_map_() { return Instance_Registry<Facade>::global(); }

}  // namespace

Facade* Facade::get_instance(GID key) {
  return instance_map_().find_or_add(key, [key] { return std::unique_ptr<Facade>(new Facade(key)); });
}

bool Facade::has_core(GID key) { return instance_map_().has(key); }

void Facade::remove_core(GID key) { instance_map_().remove(key); }

Facade* Facade::register_core(std::unique_ptr<Facade> facade) {
  // Read before the call, because building the by-value argument may empty the pointer before the
  // key is evaluated.
  const GID key = facade->multitonKey;
  return instance_map_().add(key, std::move(facade));
}

Facade::Facade(GID key) {
  // The facade enters the registry only after its constructor has finished. If a proxy or command
  // sends a notification during a derived constructor, the lookup adds a bare facade under the
  // key, and the later register_core fails its assertion.
  KX_ASSERT(!instance_map_().has(key));
  initialize_notifier(key);
}

Facade::~Facade() = default;

void Facade::initialize_controller() {
  // Repeating the call changes nothing. Making a controller also makes the view of the key, which
  // initialize_view then picks up.
  if (!controller) controller = Controller::get_instance(multitonKey);
}

void Facade::initialize_model() {
  if (!model) model = Model::get_instance(multitonKey);
}

void Facade::initialize_view() {
  if (!view) view = View::get_instance(multitonKey);
}

void Facade::remove_controller() {
  // The pointer doubles as a flag: a second removal does nothing instead of failing the registry's
  // assertion on a missing key.
  if (!controller) return;
  Controller::remove_controller(multitonKey);
  controller = nullptr;
}

void Facade::remove_model() {
  if (!model) return;
  // Runs on_remove of every proxy still registered. A proxy that sends from there needs the view,
  // so remove the view after the model.
  Model::remove_model(multitonKey);
  model = nullptr;
}

void Facade::remove_view() {
  if (!view) return;
  View::remove_view(multitonKey);
  view = nullptr;
}

void Facade::register_proxy(IProxy* proxy) {
  KX_ASSERT(model != NULL);
  model->register_proxy(proxy);
}

IProxy* Facade::retrieve_proxy(GID id) {
  KX_ASSERT(model != NULL);
  return model->retrieve_proxy(id);
}

IProxy* Facade::remove_proxy(GID id) {
  KX_ASSERT(model != NULL);
  return model->remove_proxy(id);
}

bool Facade::has_proxy(GID id) const {
  KX_ASSERT(model != NULL);
  return model->has_proxy(id);
}

void Facade::register_command(GID notification_id, IClass* class_ref) {
  KX_ASSERT(controller != NULL);
  controller->register_command(notification_id, class_ref);
}

IClass* Facade::remove_command(GID notification_id) {
  KX_ASSERT(controller != NULL);
  return controller->remove_command(notification_id);
}

bool Facade::has_command(GID notification_id) const {
  KX_ASSERT(controller != NULL);
  return controller->has_command(notification_id);
}

void Facade::register_mediator(IMediator* mediator) {
  KX_ASSERT(view != NULL);
  view->register_mediator(mediator);
}

IMediator* Facade::retrieve_mediator(GID id) {
  KX_ASSERT(view != NULL);
  return view->retrieve_mediator(id);
}

IMediator* Facade::remove_mediator(GID id) {
  KX_ASSERT(view != NULL);
  return view->remove_mediator(id);
}

bool Facade::has_mediator(GID id) const {
  KX_ASSERT(view != NULL);
  return view->has_mediator(id);
}

void Facade::notify_observers(INotification* notification) {
  KX_ASSERT(view != NULL);
  view->notify_observers(notification);
}

void Facade::send_notification(GID id, IObject* body, GID type) {
  // Lives on the stack for this one send: observers must not keep the pointer. The body stays the
  // caller's and has to live until the call returns.
  Notification notification(id, body, type);
  notify_observers(&notification);
}

}  // namespace PureMVC
