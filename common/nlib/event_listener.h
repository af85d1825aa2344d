// The two listener interfaces of the event layer.
#pragma once

namespace NLib {

class Event;

// Receives the events of the GIDs it is registered for. The event lives only for the call.
class IEvent_Listener {
 public:
  virtual ~IEvent_Listener() = default;
  virtual void on_event(Event* event) = 0;
};

// Turns a generic event into a call of a typed handler: a typed listener interface derives
// from this one and adds its handlers; ids it does not know are ignored.
class IEvent_Translate_Listener {
 public:
  virtual ~IEvent_Translate_Listener() = default;
  virtual void translate_event(Event* event) = 0;
};

}  // namespace NLib
