/*
 * Gives the periodic service its single task, the check that starts watched services found
 * stopped.
 */
#include "sentinel/service/periodic_service.h"

#include "common/periodic/periodic_task_manager.h"
#include "sentinel/service/check_services_task.h"

namespace sentinel {

void Periodic_Service::add_tasks(Periodic_Task_Manager& tasks) {
  tasks.add_task([] { return std::make_unique<Check_Services_Task>(); });
}

}  // namespace sentinel
