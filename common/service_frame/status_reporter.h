// The service side of a service program's talk with the service manager: the registration of
// its control handler and the status reports that go through the handle it gives.
//
// Threads: registration happens on the service thread; reports come from the service thread
// and from the control handler on the dispatcher's (main) thread.
#pragma once

#include "platform/service/service_dispatcher.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace service_frame {

class Service_Status_Reporter {
 public:
  // Registers `handler` for the service's controls. False with the manager's last error set.
  bool register_handler(const std::string& service_name, svc::Handler_Function handler);
  bool registered() const { return handle_.load() != nullptr; }

  // Sends the status. False with the manager's last error set, also before registration.
  bool report(const svc::Service_Status& status) const;

 private:
  std::atomic<svc::Service_Status_Handle> handle_{nullptr};
};

}  // namespace service_frame
