// Delivers events to the listeners registered for their GID; classes that dispatch derive from it.
#pragma once

#include "common/nlib/gid.h"

#include <cstdint>
#include <map>
#include <vector>

namespace NLib {

class Event;
class IEvent_Listener;

// Listeners are called in the order they registered. A listener may remove itself (or another
// listener) while an event is delivered: a listener removed before its turn is not called; one
// added during a delivery hears the next event, not this one. The dispatcher owns neither
// listeners nor events, and every listener must remove itself before the dispatcher dies.
// Not thread-safe: all calls come from one thread.
class Event_Dispatcher {
 public:
  Event_Dispatcher();
  virtual ~Event_Dispatcher();
  Event_Dispatcher(const Event_Dispatcher&) = delete;
  Event_Dispatcher& operator=(const Event_Dispatcher&) = delete;

  void add_event_listener(GID event_id, IEvent_Listener* listener);
  void remove_event_listener(GID event_id, IEvent_Listener* listener);
  void dispatch_event(Event* event);

 private:
  struct Entry {
    IEvent_Listener* listener;
    uint64_t serial;  // tells a re-added listener (or a new one at a reused address) from the old
  };
  using Listeners = std::vector<Entry>;

  static bool holds(const Listeners& listeners, const Entry& entry);

  std::map<GID, Listeners> event_listeners_;
  uint64_t next_serial_ = 0;
};

}  // namespace NLib
