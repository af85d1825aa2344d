// The Publisher's event (GID 111, "DE::objects_not_empty": finished file objects wait) and the
// typed listener that the publish mediator derives from.
#pragma once

#include "common/nlib/event.h"
#include "common/nlib/event_listener.h"
#include "common/nlib/gid_table.h"

class Publisher_Event : public NLib::Event {
 public:
  Publisher_Event() : NLib::Event(NLib::DE::objects_not_empty) {}
};

class Publisher_Event_Listener : public NLib::IEvent_Translate_Listener {
 public:
  // Calls on_object_not_empty for event 111; other ids are ignored.
  void translate_event(NLib::Event* e) override;
  virtual void on_object_not_empty(Publisher_Event* e);
};
