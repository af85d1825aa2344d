// The registry of proxies of one key. Proxies are not owned: removal hands them back.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

#include <map>

namespace PureMVC {

class Model : public IModel, public IObject {
 public:
  // The model of key, made on first request.
  static Model* get_instance(GID key);
  static void remove_model(GID key);
  // Removes every proxy still registered, in ascending id order (none is destroyed).
  ~Model() override;

  void register_proxy(IProxy* proxy) override;
  IProxy* retrieve_proxy(GID id) override;
  IProxy* remove_proxy(GID id) override;
  bool has_proxy(GID id) const override;
  std::string to_string() const override { return "Model"; }

 protected:
  explicit Model(GID key);
  virtual void initialize_model() {}

 private:
  std::map<GID, IProxy*> proxyMap;
  GID multitonKey;
};

}  // namespace PureMVC
