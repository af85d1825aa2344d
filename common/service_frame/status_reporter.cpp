/*
 * Keeps the handle of a successful registration in an atomic, so the control handler's thread can
 * report through it too; a failed registration leaves the stored handle unchanged.
 */
#include "common/service_frame/status_reporter.h"

namespace service_frame {

bool Service_Status_Reporter::register_handler(const std::string& service_name, svc::Handler_Function handler) {
  svc::Service_Status_Handle handle = svc::register_service_ctrl_handler(service_name, std::move(handler));
  if (handle == nullptr) return false;
  handle_ = handle;
  return true;
}

bool Service_Status_Reporter::report(const svc::Service_Status& status) const {
  return svc::set_service_status(handle_.load(), status);
}

}  // namespace service_frame
