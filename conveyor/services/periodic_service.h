// The last service object of the data transmission service: starts its periodic tasks on the
// process's event loop and stops them at shutdown.
#pragma once

#include "common/service_frame/service_object.h"
#include "platform/logging/log.h"

#include <memory>

class Periodic_Task_Manager;

class Periodic_Service : public Service_Object, public Live_Instance<Periodic_Service> {
 public:
  static constexpr const char* default_service_list = "Periodic_Service.conf";
  // The daemon service; this service stops itself when it finds that one stopped.
  static constexpr const char* daemon_service_name = "QUMADaemonService";

  Periodic_Service();
  ~Periodic_Service() override;

  // Imports the service list (reading no key) and starts the tasks, in order:
  // Check_Services_Task (every 20 s, first after 20 s). -1 for a bad argument vector.
  int init(int argc, char** argv) override;
  // Stops the tasks, last started first; none runs afterwards.
  int fini() override;

 private:
  KX_CLASS_LOGGER("Periodic_Service")

  std::unique_ptr<Periodic_Task_Manager> tasks_;
};
