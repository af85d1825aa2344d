/*
 * At each timer expiry exec_task asks check_service once, and only a definite stopped answer leads
 * to the callback.
 */
#include "common/periodic/check_services_task.h"

#include "platform/service/service_manager.h"

Check_Services_Task::Check_Services_Task(std::string watched_service, std::function<void()> on_stopped,
                                         const ACE_Time_Value& interval, proactor::Proactor* proactor)
    : Periodic_Task(interval, false, proactor),
      watched_service_(std::move(watched_service)),
      on_stopped_(std::move(on_stopped)) {}

void Check_Services_Task::exec_task() {
  KX_LOG_TRACE(class_logger(), "exec_task");
  // Nothing remembers an earlier finding, so the callback runs again at each expiry while the
  // service stays stopped.
  if (!check_service(watched_service_) && on_stopped_) on_stopped_();
}

bool Check_Services_Task::check_service(const std::string& name) {
  auto scm = svc::open_sc_manager();
  std::unique_ptr<svc::Service> service = scm ? svc::open_service(*scm, name) : nullptr;
  svc::Service_Status status;
  // A manager that cannot be opened leaves service null, so all three failures end here and count
  // as running.
  if (!service || !svc::query_service_status(*service, status)) {
    KX_LOG_WARN(class_logger(), "can not get " << name << ".state");
    return true;
  }
  KX_LOG_TRACE(class_logger(), name << ".state=" << status.current_state);
  if (status.current_state == svc::SERVICE_STOPPED) {
    KX_LOG_WARN(class_logger(), name << " is stop.");
    return false;
  }
  return true;
}
