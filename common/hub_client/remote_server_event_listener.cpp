/*
 * Routes an event by its id to one of two virtual handlers, whose default bodies only log and
 * check the pointer, so a derived listener overrides just those it needs.
 */
#include "common/hub_client/remote_server_event_listener.h"

#include "common/nlib/gid_table.h"
#include "common/hub_client/remote_server_event.h"

void Remote_Server_Event_Listener::translate_event(NLib::Event* e) {
  KX_LOG_DEBUG(class_logger(), "[" << this << "]translate_event...");
  KX_ASSERT(e != nullptr);
  // The id alone justifies the casts below: an event carrying either id must really be a
  // Remote_Server_Event.
  switch (e->get_id()) {
    case NLib::RSE::complete:
      on_complete(static_cast<Remote_Server_Event*>(e));
      break;
    case NLib::RSE::io_error:
      on_io_error(static_cast<Remote_Server_Event*>(e));
      break;
    default:
      break;
  }
}

void Remote_Server_Event_Listener::on_complete(Remote_Server_Event* e) {
  KX_LOG_DEBUG(class_logger(), "[" << this << "]on_complete...");
  KX_ASSERT(e != nullptr);
}

void Remote_Server_Event_Listener::on_io_error(Remote_Server_Event* e) {
  KX_LOG_DEBUG(class_logger(), "[" << this << "]on_io_error...");
  KX_ASSERT(e != nullptr);
}
