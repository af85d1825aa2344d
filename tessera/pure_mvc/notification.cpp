/*
 * Builds the notification's text, asking the body for its own, so a body that is set must still be
 * alive.
 */
#include "tessera/pure_mvc/notification.h"

#include "common/nlib/gid_manager.h"

namespace PureMVC {

std::string Notification::to_string() const {
  std::string text = "Notification:";
  text += " body=";
  text += body_ ? body_->to_string() : "null";
  text += " type_id=";
  text += NLib::GID_Manager::instance().name_of(type_);
  return text;
}

}  // namespace PureMVC
