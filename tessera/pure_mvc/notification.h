// One notification: an id, a body and a type. Lives for one send only.
#pragma once

#include "tessera/pure_mvc/interfaces.h"

namespace PureMVC {

class Notification : public INotification, public IObject {
 public:
  explicit Notification(GID id, IObject* body = nullptr, GID type = NLib::INVALID_GID)
      : id_(id), type_(type), body_(body) {}

  GID get_id() const override { return id_; }
  void set_body(IObject* body) override { body_ = body; }
  IObject* get_body() const override { return body_; }
  void set_type(GID type) override { type_ = type; }
  GID get_type() const override { return type_; }
  // "Notification: body=<body or null> type_id=<registered name of the type>"; the id is not shown.
  std::string to_string() const override;

 private:
  GID id_;
  GID type_;
  IObject* body_;  // not owned
};

}  // namespace PureMVC
