/*
 * Takes the start-up actors out of the facade this command belongs to, passing on its own key so
 * that the set owned under that key is destroyed.
 */
#include "tessera/core/service/shutdown_command.h"

#include "platform/logging/log.h"
#include "tessera/core/service/startup_actors.h"

Shutdown_Command::Class_Ref& Shutdown_Command::class_ref() {
  static Class_Ref ref("Shutdown_Command::Class_Ref");
  return ref;
}

void Shutdown_Command::execute(PureMVC::INotification*) {
  PureMVC::IFacade* facade = get_facade();
  KX_ASSERT(facade != NULL);
  KX_LOG_DEBUG(kxlog::get("Shutdown_Command"), "Shutdown_Command::execute");
  remove_startup_actors(*facade, get_key());
}
