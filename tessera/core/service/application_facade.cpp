/*
 * Makes the facade of a key on demand and ties two notifications to static command objects.
 * Construction builds the model, then the controller, where the commands are registered, then the
 * view. Starting and stopping only send a notification, so the work lies in the registered
 * command.
 */
#include "tessera/core/service/application_facade.h"

#include "platform/logging/log.h"
#include "common/nlib/gid_table.h"
#include "tessera/core/service/shutdown_command.h"
#include "tessera/core/service/startup_command.h"

Application_Facade* Application_Facade::get_instance(NLib::GID key) {
  // Registering first lets the base lookup find this object. A key already held by another kind of
  // facade makes the cast give null, and the assertion catches it.
  if (!has_core(key)) register_core(std::unique_ptr<Facade>(new Application_Facade(key)));
  auto* facade = dynamic_cast<Application_Facade*>(Facade::get_instance(key));
  KX_ASSERT(facade != NULL);
  return facade;
}

Application_Facade::Application_Facade(NLib::GID key) : Facade(key) {
  initialize_model();
  initialize_controller();
  initialize_view();
}

Application_Facade::~Application_Facade() {
  remove_model();
  remove_controller();
  remove_view();
}

void Application_Facade::initialize_controller() {
  Facade::initialize_controller();
  register_command(NLib::GIDS::startup, &Startup_Command::class_ref());
  register_command(NLib::GIDS::shutdown, &Shutdown_Command::class_ref());
}

void Application_Facade::remove_controller() {
  // The class references are static objects: nothing to free.
  if (has_command(NLib::GIDS::shutdown)) remove_command(NLib::GIDS::shutdown);
  if (has_command(NLib::GIDS::startup)) remove_command(NLib::GIDS::startup);
  Facade::remove_controller();
}

void Application_Facade::startup() { send_notification(NLib::GIDS::startup); }

void Application_Facade::shutdown() { send_notification(NLib::GIDS::shutdown); }
