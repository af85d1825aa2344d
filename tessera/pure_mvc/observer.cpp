/*
 * Adapts an observer's plain function call to a controller or mediator, recovering the needed
 * interface from the IObject context by dynamic_cast; a context of another kind fails the
 * assertion.
 */
#include "tessera/pure_mvc/observer.h"

#include "platform/logging/log.h"

namespace PureMVC {

void notify_controller(IObject* context, INotification* notification) {
  IController* controller = dynamic_cast<IController*>(context);
  KX_ASSERT(controller != NULL);
  controller->execute_command(notification);
}

void notify_mediator(IObject* context, INotification* notification) {
  IMediator* mediator = dynamic_cast<IMediator*>(context);
  KX_ASSERT(mediator != NULL);
  mediator->handle_notification(notification);
}

}  // namespace PureMVC
