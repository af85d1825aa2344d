// The actors that the start-up command registers: the resource-hub proxy (201), the
// file-object proxy (202) and the publish mediator (211). Each comes from a factory that the
// program's start-up sets before the facade starts; an actor without a factory is left out.
// The actors made this way are owned here, per facade key, from the start-up command until the
// shutdown command has removed them.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

#include <functional>
#include <memory>

struct Startup_Actor_Factories {
  std::function<std::unique_ptr<PureMVC::IProxy>()> shub_proxy;
  std::function<std::unique_ptr<PureMVC::IProxy>()> file_object_database_proxy;
  std::function<std::unique_ptr<PureMVC::IMediator>()> publisher_mediator;
};

void set_startup_actor_factories(Startup_Actor_Factories factories);

// For the two commands: make and register the actors of the facade's key, in the order 201,
// 202, 211; and remove them in the same order, then destroy the ones made here.
void register_startup_actors(PureMVC::IFacade& facade, NLib::GID key);
void remove_startup_actors(PureMVC::IFacade& facade, NLib::GID key);
