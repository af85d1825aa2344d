#include "conveyor/services/periodic_service.h"

#include "common/periodic/check_services_task.h"
#include "common/periodic/periodic_task_manager.h"
#include "common/service_frame/win32_service_adaptor.h"
#include "platform/service/service_types.h"

void Periodic_Service::add_tasks(Periodic_Task_Manager& tasks) {
  tasks.add_task([] {
    // A stopped daemon service stops this one the way a stop control does.
    return std::make_unique<Check_Services_Task>(daemon_service_name, [] {
      WIN32_Service_Adaptor::instance().handle_control(svc::SERVICE_CONTROL_STOP);
    });
  });
}
