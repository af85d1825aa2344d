/*
 * Makes the start-up actors from the program's factories, registers them with a facade and
 * destroys them at shutdown. Registration and ownership are separate: the facade gets raw
 * pointers, while owned() holds the objects per facade key. The factories must therefore be set
 * before registration, and removal must unregister an actor before its owner lets it go.
 */
#include "tessera/core/service/startup_actors.h"

#include "platform/logging/log.h"
#include "common/nlib/gid_manager.h"
#include "common/nlib/gid_table.h"

#include <map>

namespace {

log4cplus::Logger& startup_actors_logger() {
  static log4cplus::Logger l = kxlog::get("Startup_Actors");
  return l;
}

Startup_Actor_Factories& factories() {
  static Startup_Actor_Factories f;
  return f;
}

// The owners for one facade key; a member stays null when its factory is not set or its
// registration did not complete.
struct Owned_Actors {
  std::unique_ptr<PureMVC::IProxy> shub_proxy;
  std::unique_ptr<PureMVC::IProxy> file_object_database_proxy;
  std::unique_ptr<PureMVC::IMediator> publisher_mediator;
};

// Never destroyed: actors left at exit must not be torn down after the registries they sit in.
std::map<NLib::GID, Owned_Actors>& owned() {
  static auto* actors = new std::map<NLib::GID, Owned_Actors>;
  return *actors;
}

bool have_factory(bool present, NLib::GID id) {
  if (!present)
    KX_LOG_INFO(startup_actors_logger(), "no " << NLib::GID_Manager::instance().name_of(id) << " (" << id << ") in this program");
  return present;
}

// Null means that no factory was set; a factory that yields null or an actor with another id fails
// an assertion instead. The id has to match because removal looks the actors up by these fixed
// ids.
std::unique_ptr<PureMVC::IProxy> make_proxy(const std::function<std::unique_ptr<PureMVC::IProxy>()>& factory,
                                            NLib::GID id) {
  if (!have_factory(static_cast<bool>(factory), id)) return nullptr;
  std::unique_ptr<PureMVC::IProxy> proxy = factory();
  KX_ASSERT(proxy != NULL);
  KX_ASSERT(proxy->get_proxy_id() == id);
  return proxy;
}

// Asks first, since an actor without a factory was never registered.
void remove_proxy(PureMVC::IFacade& facade, NLib::GID id) {
  if (facade.has_proxy(id)) facade.remove_proxy(id);
}

}  // namespace

void set_startup_actor_factories(Startup_Actor_Factories f) { factories() = std::move(f); }

void register_startup_actors(PureMVC::IFacade& facade, NLib::GID key) {
  // Creates the key's entry even when no factory is set; removal then resets three null pointers,
  // which does nothing.
  Owned_Actors& actors = owned()[key];
  const Startup_Actor_Factories& f = factories();
  // Each is kept only once registered, so that a failed registration destroys nothing in use.
  if (auto proxy = make_proxy(f.shub_proxy, NLib::GIDS::shub_proxy)) {
    facade.register_proxy(proxy.get());
    // Moving the owner leaves the object at the address the facade was just given.
    actors.shub_proxy = std::move(proxy);
  }
  if (auto proxy = make_proxy(f.file_object_database_proxy, NLib::GIDS::file_object_database_proxy)) {
    facade.register_proxy(proxy.get());
    actors.file_object_database_proxy = std::move(proxy);
  }
  if (have_factory(static_cast<bool>(f.publisher_mediator), NLib::GIDS::publisher_mediaitor)) {
    std::unique_ptr<PureMVC::IMediator> mediator = f.publisher_mediator();
    KX_ASSERT(mediator != NULL);
    KX_ASSERT(mediator->get_mediator_id() == NLib::GIDS::publisher_mediaitor);
    facade.register_mediator(mediator.get());
    actors.publisher_mediator = std::move(mediator);
  }
}

void remove_startup_actors(PureMVC::IFacade& facade, NLib::GID key) {
  remove_proxy(facade, NLib::GIDS::shub_proxy);
  remove_proxy(facade, NLib::GIDS::file_object_database_proxy);
  if (facade.has_mediator(NLib::GIDS::publisher_mediaitor)) facade.remove_mediator(NLib::GIDS::publisher_mediaitor);
  // Destroyed only now that none of them is registered any more, in the same order.
  auto it = owned().find(key);
  // Without an entry for this key nothing was made here, so the actors unregistered above belong
  // to someone else and are not destroyed.
  if (it == owned().end()) return;
  it->second.shub_proxy.reset();
  it->second.file_object_database_proxy.reset();
  it->second.publisher_mediator.reset();
  owned().erase(it);
}
