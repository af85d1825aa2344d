#include "sentinel/service/check_services_task.h"

#include "common/service_frame/service_requests.h"
#include "platform/service/service_types.h"
#include "sentinel/service/daemon_service.h"

#include <chrono>

namespace sentinel {

namespace {

// Kept as the start's time limit when the state query does not bring the service's wait hint.
constexpr std::chrono::milliseconds state_query_wait_hint{2000};

}  // namespace

// The daemon service's tasks always run once as they start.
Check_Services_Task::Check_Services_Task(proactor::Proactor* proactor)
    : Periodic_Task(ACE_Time_Value(interval_seconds), true, proactor) {}

void Check_Services_Task::exec_task() {
  KX_LOG_TRACE(class_logger(), "exec_task");
  for (const char* name : watched_services) check_service(name);
}

int Check_Services_Task::check_service(const std::string& name) {
  std::chrono::milliseconds limit = state_query_wait_hint;
  std::uint32_t state = service_frame::query_service_state(name, &limit);
  KX_LOG_TRACE(class_logger(), name << ".state=" << state);
  if (state == 0) {
    KX_LOG_WARN(class_logger(), "can not get " << name << ".state");
    return -1;
  }
  if (state != svc::SERVICE_STOPPED) return 0;
  KX_LOG_WARN(class_logger(), name << " is stop. need start.");
  if (!service_frame::start_service_and_wait(name, limit)) {
    KX_LOG_WARN(class_logger(), name << " start failed.");
    return -1;
  }
  KX_LOG_DEBUG(class_logger(), name << " start.");
  return 0;
}

}  // namespace sentinel
