/*
 * Keeps one View per key and routes each notification to what is registered for its id.
 * Registering a mediator creates one observer per interest, with the mediator as context, and that
 * context is how removal finds those observers again. Delivery calls observers from a copy of the
 * list, so a handler may register or remove while it runs. A mediator has to be registered before
 * it is retrieved or removed, since both assert that its id is present.
 */
#include "tessera/pure_mvc/view.h"

#include "platform/logging/log.h"
#include "tessera/pure_mvc/instance_registry.h"
#include "tessera/pure_mvc/observer.h"

#include <algorithm>

namespace PureMVC {

namespace {

Instance_Registry<View>& views() { return Instance_Registry<View>::global(); }

}  // namespace

View* View::get_instance(GID key) {
  // The constructor is protected, so std::make_unique could not reach it; the lambda, written
  // inside a member, can.
  return views().find_or_add(key, [key] { return std::unique_ptr<View>(new View(key)); });
}

void View::remove_view(GID key) { views().remove(key); }

View::View(GID key) : multitonKey(key) { initialize_view(); }

View::~View() {
  // remove_mediator erases from mediatorMap, so the loop walks a copy; otherwise the iterator in
  // use would be invalidated.
  const auto mediators = mediatorMap;
  for (const auto& entry : mediators) remove_mediator(entry.first);
}

void View::register_observer(GID notificationID, std::shared_ptr<IObserver> observer) {
  KX_ASSERT(observerMap.find(notificationID) == observerMap.end());
  IObject* object = dynamic_cast<IObject*>(observer.get());
  KX_ASSERT(object != NULL);
  observerMap[notificationID].push_back(std::move(observer));
}

std::shared_ptr<IObserver> View::remove_observer(GID notificationID, const IObject* context) {
  auto list = observerMap.find(notificationID);
  KX_ASSERT(list != observerMap.end());
  Observers& observers = list->second;
  std::shared_ptr<IObserver> removed;
  for (auto it = observers.begin(); it != observers.end(); ++it) {
    IObserver* observer = it->get();
    KX_ASSERT(observer != NULL);
    if (observer->compare_notify_context(context)) {
      // Moved out before the erase, so the caller gets the observer alive. When no context
      // matches, the result stays null.
      removed = std::move(*it);
      observers.erase(it);
      break;
    }
  }
  // The key goes with its last observer, because register_observer and has_observer take the
  // presence of the key as an observer being registered.
  if (observers.empty()) observerMap.erase(list);
  return removed;
}

void View::notify_observers(INotification* notification) {
  auto list = observerMap.find(notification->get_id());
  if (list == observerMap.end()) return;
  // The copy keeps every observer alive while it is called, even when it is removed meanwhile.
  const Observers observers = list->second;
  for (const auto& observer : observers) {
    KX_ASSERT(observer != NULL);
    // Asked again before each call, since an earlier call may have removed the observer.
    if (is_registered(notification->get_id(), observer.get())) observer->notify_observer(notification);
  }
}

bool View::is_registered(GID notificationID, const IObserver* observer) const {
  auto list = observerMap.find(notificationID);
  if (list == observerMap.end()) return false;
  // Comparing addresses is enough here: the caller's copy holds the observer, so no new one can
  // take its address.
  return std::any_of(list->second.begin(), list->second.end(),
                     [observer](const std::shared_ptr<IObserver>& o) { return o.get() == observer; });
}

void View::register_mediator(IMediator* mediator) {
  KX_ASSERT(mediator != NULL);
  KX_ASSERT(mediatorMap.find(mediator->get_mediator_id()) == mediatorMap.end());
  INotifier* notifier = dynamic_cast<INotifier*>(mediator);
  KX_ASSERT(notifier != NULL);
  notifier->initialize_notifier(multitonKey);
  // remove_mediator must obtain the context by the same cast, because observers compare addresses
  // and the IMediator pointer of an object with several bases can differ from its IObject pointer.
  IObject* object = dynamic_cast<IObject*>(mediator);
  KX_ASSERT(object != NULL);
  mediatorMap[mediator->get_mediator_id()] = mediator;
  for (GID interest : mediator->list_notification_interests())
    register_observer(interest, std::make_shared<Observer>(&notify_mediator, object));
  // Comes last, so that on_register finds the mediator in the map and its observers in place.
  mediator->on_register();
}

IMediator* View::retrieve_mediator(GID mediatorID) {
  auto it = mediatorMap.find(mediatorID);
  KX_ASSERT(it != mediatorMap.end());
  IMediator* mediator = it->second;
  KX_ASSERT(mediator != NULL);
  return mediator;
}

IMediator* View::remove_mediator(GID mediatorID) {
  auto it = mediatorMap.find(mediatorID);
  KX_ASSERT(it != mediatorMap.end());
  IMediator* mediator = it->second;
  KX_ASSERT(mediator != NULL);
  IObject* object = dynamic_cast<IObject*>(mediator);
  KX_ASSERT(object != NULL);
  // Every observer that served it goes, also for an interest it no longer lists, so that no
  // observer outlives its mediator.
  std::vector<GID> served;
  for (const auto& [id, observers] : observerMap) {
    for (const auto& observer : observers)
      if (observer->compare_notify_context(object)) served.push_back(id);
  }
  // The ids were collected first because remove_observer can erase the very map entry a loop over
  // observerMap would be standing on.
  for (GID id : served) remove_observer(id, object);
  mediatorMap.erase(mediatorID);
  mediator->on_remove();
  return mediator;
}

bool View::has_mediator(GID mediatorID) const { return mediatorMap.find(mediatorID) != mediatorMap.end(); }

bool View::has_observer(GID notificationID) const { return observerMap.find(notificationID) != observerMap.end(); }

}  // namespace PureMVC
