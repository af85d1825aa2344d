// Base of the proxies: an id and an untyped data pointer (not owned).
#pragma once

#include "tessera/pure_mvc/notifier.h"

namespace PureMVC {

class Proxy : public Notifier, public IProxy {
 public:
  explicit Proxy(GID proxy_id, void* data = nullptr) : proxy_id_(proxy_id), data_(data) {}

  GID get_proxy_id() const override { return proxy_id_; }
  void set_data(void* data) override { data_ = data; }
  void* get_data() const override { return data_; }
  void on_register() override {}
  void on_remove() override {}
  std::string to_string() const override { return "Proxy"; }

 private:
  GID proxy_id_;
  void* data_;
};

}  // namespace PureMVC
