// The daemon service's periodic service: runs the check of the watched services.
#pragma once

#include "common/service_frame/periodic_service_base.h"

namespace sentinel {

class Periodic_Service : public Periodic_Service_Base, public Live_Instance<Periodic_Service> {
 public:
  // The service list is neither imported nor read.
  Periodic_Service() : Periodic_Service_Base(false) {}

 protected:
  // Check_Services_Task, which checks once at once, inside init, and then every 20 seconds.
  void add_tasks(Periodic_Task_Manager& tasks) override;
};

}  // namespace sentinel
