// The main facade as the service's start-up leaves it, for the mediator tests: the start-up
// command has registered the given actors; shut down and removed again when the object goes.
#pragma once

#include "platform/proactor/proactor.h"
#include "common/nlib/gid_table.h"
#include "tessera/core/service/application_facade.h"
#include "tessera/core/service/startup_actors.h"
#include "tessera/resource_query/shub_proxy.h"

#include <ace/Time_Value.h>

#include <cstdint>

namespace mediator_test {

class Started_Facade {
 public:
  explicit Started_Facade(Startup_Actor_Factories actors) {
    NLib::register_fixed_gids();
    set_startup_actor_factories(std::move(actors));
    facade_ = Application_Facade::get_instance(NLib::GIDS::main_facade);
    facade_->startup();
  }
  ~Started_Facade() {
    facade_->shutdown();
    PureMVC::Facade::remove_core(NLib::GIDS::main_facade);
    set_startup_actor_factories({});
  }
  Started_Facade(const Started_Facade&) = delete;
  Started_Facade& operator=(const Started_Facade&) = delete;

  template <class T>
  T* proxy(NLib::GID id) const {
    return dynamic_cast<T*>(facade_->retrieve_proxy(id));
  }
  template <class T>
  T* mediator(NLib::GID id) const {
    return dynamic_cast<T*>(facade_->retrieve_mediator(id));
  }

 private:
  Application_Facade* facade_;
};

// The resource-hub proxy asking the hub at 127.0.0.1:port on the test's loop.
inline std::function<std::unique_ptr<PureMVC::IProxy>()> shub_proxy_at(proactor::Proactor& loop, std::uint16_t port,
                                                                      ACE_Time_Value timeout) {
  return [&loop, port, timeout]() -> std::unique_ptr<PureMVC::IProxy> {
    Shub_Proxy::Settings s;
    s.host = "127.0.0.1";
    s.port = port;
    s.command_timeout = timeout;
    return std::make_unique<Shub_Proxy>(s, &loop);
  };
}

}  // namespace mediator_test
