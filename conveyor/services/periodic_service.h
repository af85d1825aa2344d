// The last service object of the data transmission service: its periodic tasks.
#pragma once

#include "common/service_frame/periodic_service_base.h"

class Periodic_Service : public Periodic_Service_Base, public Live_Instance<Periodic_Service> {
 public:
  // The daemon service; this service stops itself when it finds that one stopped.
  static constexpr const char* daemon_service_name = "QUMADaemonService";

  // Imports the service list (reading no key from it).
  Periodic_Service() : Periodic_Service_Base(true) {}

 protected:
  // In start order: Check_Services_Task (every 20 s, first after 20 s).
  void add_tasks(Periodic_Task_Manager& tasks) override;
};
