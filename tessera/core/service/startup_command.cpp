/*
 * Registers the start-up actors with the facade this command belongs to, passing on its own key,
 * under which the actors made are then owned.
 */
#include "tessera/core/service/startup_command.h"

#include "platform/logging/log.h"
#include "tessera/core/service/startup_actors.h"

Startup_Command::Class_Ref& Startup_Command::class_ref() {
  static Class_Ref ref("Startup_Command::Class_Ref");
  return ref;
}

void Startup_Command::execute(PureMVC::INotification*) {
  PureMVC::IFacade* facade = get_facade();
  KX_ASSERT(facade != NULL);
  KX_LOG_DEBUG(kxlog::get("Startup_Command"), "Startup_Command::execute");
  register_startup_actors(*facade, get_key());
}
