/*
 * Hands an event to on_object_not_empty only when both its id and its dynamic type match; the
 * default handler just asserts.
 */
#include "tessera/catalogue/publisher_event.h"

#include "platform/logging/log.h"

void Publisher_Event_Listener::translate_event(NLib::Event* e) {
  KX_ASSERT(e != NULL);
  if (e->get_id() != NLib::DE::objects_not_empty) return;
  if (auto* event = dynamic_cast<Publisher_Event*>(e)) on_object_not_empty(event);
}

void Publisher_Event_Listener::on_object_not_empty(Publisher_Event* e) { KX_ASSERT(e != NULL); }
