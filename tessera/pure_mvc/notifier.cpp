/*
 * Looks the facade up by key at every send instead of holding a pointer to it.
 */
#include "tessera/pure_mvc/notifier.h"

#include "platform/logging/log.h"
#include "tessera/pure_mvc/facade.h"

namespace PureMVC {

IFacade* Notifier::get_facade() const {
  KX_ASSERT(multitonKey != NLib::INVALID_GID);
  return Facade::get_instance(multitonKey);
}

void Notifier::send_notification(GID id, IObject* body, GID type) {
  IFacade* facade = get_facade();
  KX_ASSERT(facade != NULL);
  // IFacade declares no send_notification, so the call has to cross over to INotifier.
  INotifier* notifier = dynamic_cast<INotifier*>(facade);
  KX_ASSERT(notifier != NULL);
  notifier->send_notification(id, body, type);
}

}  // namespace PureMVC
