// Remote_Server_Event_Listener: turns a Remote_Server's two events into on_complete and
// on_io_error calls.
#pragma once

#include "platform/logging/log.h"
#include "common/nlib/event_listener.h"

class Remote_Server_Event;

class Remote_Server_Event_Listener : public NLib::IEvent_Translate_Listener {
 public:
  KX_CLASS_LOGGER("Remote_Server_Event_Listener")

  // RSE::complete goes to on_complete, RSE::io_error to on_io_error; other ids are ignored.
  void translate_event(NLib::Event* e) override;
  // The defaults only log.
  virtual void on_complete(Remote_Server_Event* e);
  virtual void on_io_error(Remote_Server_Event* e);
};
