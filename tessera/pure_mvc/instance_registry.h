// The per-key instances of one registry class (model, view, controller, facade): one instance
// per key, owned by the registry.
#pragma once

#include "platform/logging/log.h"
#include "tessera/pure_mvc/interfaces.h"

#include <map>
#include <memory>

namespace PureMVC {

template <class T>
class Instance_Registry {
 public:
  // The process-wide registry of T. Never destroyed, so that no registry depends on the order
  // of static destruction at exit.
  static Instance_Registry& global() {
    static auto* registry = new Instance_Registry;
    return *registry;
  }

  // The instance of key, made by make() (a std::unique_ptr<T>) when there is none.
  template <class Make>
  T* find_or_add(GID key, Make make) {
    if (T* instance = find(key)) return instance;
    return add(key, make());
  }

  T* find(GID key) const {
    auto it = instances_.find(key);
    return it == instances_.end() ? nullptr : it->second.get();
  }
  bool has(GID key) const { return instances_.find(key) != instances_.end(); }

  T* add(GID key, std::unique_ptr<T> instance) {
    KX_ASSERT(instances_.find(key) == instances_.end());
    T* raw = instance.get();
    instances_.emplace(key, std::move(instance));
    return raw;
  }

  // The instance is destroyed while still registered, so that what its destructor does
  // (removing actors, which may notify) still finds it; then the key is erased.
  void remove(GID key) {
    auto it = instances_.find(key);
    KX_ASSERT(it != instances_.end());
    it->second.reset();
    instances_.erase(key);
  }

 private:
  std::map<GID, std::unique_ptr<T>> instances_;
};

}  // namespace PureMVC
