// Publisher_Mediaitor: the publish mediator (id 211, "Publisher_Mediaitor"). It takes the
// Publisher's finished files one at a time, oldest first, and publishes each: at once when the
// file-object table knows its GCID or the file has no CID or size to ask with, otherwise after
// the resource hub's answer, whose GCID it stores in the table first. A file the hub gives no
// GCID for is published all the same, and seed-file creation then computes its identifiers.
//
// It is idle, or busy while one file is with the hub; the Publisher's event 111 starts the loop
// only when idle, and notification gcid_query_result (3) ends the wait. The resource-hub proxy
// sends that notification for every query, the silent hub's included once the request's
// deadline has passed, so the mediator is never left busy.
//
// Everything runs on the event-loop thread: event 111 comes from the Publisher's timer and
// notification 3 from within the hub client's completion.
#pragma once

#include "platform/logging/log.h"
#include "tessera/catalogue/publisher_event.h"
#include "common/nlib/event_listener.h"
#include "tessera/pure_mvc/mediator.h"

#include <vector>

class File_Object_Database_Proxy;
class Publisher;
class Shub_Proxy;

class Publisher_Mediaitor : public PureMVC::Mediator,
                            public NLib::IEvent_Listener,
                            public Publisher_Event_Listener {
 public:
  KX_CLASS_LOGGER("Publisher_Mediaitor")

  // The Publisher is not owned; it outlives the mediator's registration.
  explicit Publisher_Mediaitor(Publisher& publisher);

  // [gcid_query_result]
  std::vector<NLib::GID> list_notification_interests() const override;
  // The hub's answer for the file in question.
  void handle_notification(PureMVC::INotification* notification) override;
  // Registered with the facade: hears the Publisher's event 111; removed: no longer.
  void on_register() override;
  void on_remove() override;

  void on_event(NLib::Event* e) override;
  // Finished files wait in the Publisher.
  void on_object_not_empty(Publisher_Event* e) override;

  // A file is with the hub.
  bool busy() const { return busy_; }

 private:
  // Publishes finished files until one needs the hub (then busy) or none is left (idle).
  void query_gcid();
  // The facade's proxy of the id, fetched anew each time; the start-up command registered it.
  template <class Proxy_Class>
  Proxy_Class& proxy(NLib::GID id);
  File_Object_Database_Proxy& file_object_database_proxy();
  Shub_Proxy& shub_proxy();

  Publisher& publisher_;
  bool busy_ = false;
};
