/*
 * Keeps a list of listeners per GID and calls them in order of registration. Each registration
 * gets its own serial, and delivery walks a copy of the list while checking each entry against the
 * live one, so handlers may add and remove listeners meanwhile.
 */
#include "common/nlib/event_dispatcher.h"

#include "platform/logging/log.h"
#include "common/nlib/diagnostics.h"
#include "common/nlib/event.h"
#include "common/nlib/event_listener.h"
#include "common/nlib/gid_manager.h"

#include <algorithm>

namespace NLib {

namespace {

log4cplus::Logger& dispatcher_logger() {
  static log4cplus::Logger logger = kxlog::get("Event_Dispatcher");
  return logger;
}

}  // namespace

// msg is evaluated only while diagnostics are on, which spares the name lookups and their lock
// otherwise.
#define NLIB_DEBUG(msg)                                                              \
  do {                                                                               \
    if (diagnostics()) KX_LOG_DEBUG(dispatcher_logger(), "[" << this << "] " << msg); \
  } while (0)

Event_Dispatcher::Event_Dispatcher() { NLIB_DEBUG("Event_Dispatcher()..."); }

Event_Dispatcher::~Event_Dispatcher() {
  NLIB_DEBUG("~Event_Dispatcher()...");
  for (const auto& [id, event_listeners] : event_listeners_) NLIB_ASSERT(event_listeners.empty());
}

void Event_Dispatcher::add_event_listener(GID event_id, IEvent_Listener* listener) {
  NLIB_DEBUG("add_event_listener... event=" << GID_Manager::instance().name_of(event_id));
  NLIB_ASSERT(event_id != INVALID_GID);
  Listeners& event_listeners = event_listeners_[event_id];
  const bool present = std::any_of(event_listeners.begin(), event_listeners.end(),
                                   [listener](const Entry& e) { return e.listener == listener; });
  NLIB_ASSERT(!present);
  // With diagnostics off a repeated registration is ignored, and the first keeps its place and
  // serial.
  if (!present) event_listeners.push_back({listener, next_serial_++});
}

void Event_Dispatcher::remove_event_listener(GID event_id, IEvent_Listener* listener) {
  NLIB_DEBUG("remove_event_listener... event=" << GID_Manager::instance().name_of(event_id));
  NLIB_ASSERT(event_id != INVALID_GID);
  // An emptied (or never used) list stays in the map.
  Listeners& event_listeners = event_listeners_[event_id];
  auto it = std::find_if(event_listeners.begin(), event_listeners.end(),
                         [listener](const Entry& e) { return e.listener == listener; });
  NLIB_ASSERT(it != event_listeners.end());
  if (it != event_listeners.end()) event_listeners.erase(it);
}

void Event_Dispatcher::dispatch_event(Event* event) {
  NLIB_DEBUG("dispach_event... event=" << GID_Manager::instance().name_of(event->get_id()));
  auto found = event_listeners_.find(event->get_id());
  if (found == event_listeners_.end()) return;
  // Map nodes never move, so the live list can be consulted after every call.
  const Listeners& live = found->second;
  // A handler that adds or removes listeners changes the live vector and can invalidate its
  // iterators, so the loop runs over a copy.
  const Listeners snapshot = live;
  for (const Entry& entry : snapshot) {
    // Suppose A has serial 0 and B serial 1, and A's handler removes B and adds it again as serial
    // 2. The copied entry with serial 1 is no longer live, so B is skipped now and hears the next
    // event.
    if (holds(live, entry)) entry.listener->on_event(event);
  }
}

bool Event_Dispatcher::holds(const Listeners& listeners, const Entry& entry) {
  return std::any_of(listeners.begin(), listeners.end(), [&entry](const Entry& e) {
    return e.listener == entry.listener && e.serial == entry.serial;
  });
}

}  // namespace NLib
