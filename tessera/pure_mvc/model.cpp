/*
 * Maps ids to borrowed proxy pointers and runs each proxy's hooks as it enters and leaves. A proxy
 * must stay alive while registered, since even the destructor calls on_remove.
 */
#include "tessera/pure_mvc/model.h"

#include "platform/logging/log.h"
#include "tessera/pure_mvc/instance_registry.h"

namespace PureMVC {

namespace {

Instance_Registry<Model>& models() { return Instance_Registry<Model>::global(); }

}  // namespace

Model* Model::get_instance(GID key) {
  return models().find_or_add(key, [key] { return std::unique_ptr<Model>(new Model(key)); });
}

void Model::remove_model(GID key) { models().remove(key); }

Model::Model(GID key) : multitonKey(key) { initialize_model(); }

Model::~Model() {
  // A copy, as remove_proxy erases from proxyMap during the loop.
  const auto proxies = proxyMap;
  for (const auto& entry : proxies) remove_proxy(entry.first);
}

void Model::register_proxy(IProxy* proxy) {
  KX_ASSERT(proxy != NULL);
  KX_ASSERT(proxyMap.find(proxy->get_proxy_id()) == proxyMap.end());
  INotifier* notifier = dynamic_cast<INotifier*>(proxy);
  KX_ASSERT(notifier != NULL);
  // Set before on_register, so that the hook can already send notifications.
  notifier->initialize_notifier(multitonKey);
  IObject* object = dynamic_cast<IObject*>(proxy);
  KX_ASSERT(object != NULL);
  proxyMap[proxy->get_proxy_id()] = proxy;
  proxy->on_register();
}

IProxy* Model::retrieve_proxy(GID proxyID) {
  // A missing id is a caller's error; ask has_proxy first when unsure.
  KX_ASSERT(proxyMap.find(proxyID) != proxyMap.end());
  return proxyMap[proxyID];
}

IProxy* Model::remove_proxy(GID proxyID) {
  auto it = proxyMap.find(proxyID);
  KX_ASSERT(it != proxyMap.end());
  IProxy* proxy = it->second;
  // Erased before on_remove, so inside the hook has_proxy already answers false for this id.
  proxyMap.erase(it);
  proxy->on_remove();
  return proxy;
}

bool Model::has_proxy(GID proxyID) const { return proxyMap.find(proxyID) != proxyMap.end(); }

}  // namespace PureMVC
